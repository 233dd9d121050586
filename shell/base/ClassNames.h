#pragma once
// The classes that the application makes by their name (kit::ClassRegistry) from another
// file than their own: the application delegate, the two roots, the tab screens, the
// screens of the side menus, the mine tab's settings row, the bill centre and the rank
// centre. A name made that way that no library registered gives no screen, so a tap does
// nothing: every such name is written here once, the code that makes the class uses the
// constant, and a test (tests/app/RegistrationTest.cpp) starts the application's
// registrations and checks that each name of `all` is registered.
//
// One line per class: QV_CLASS_NAMES gives both the constant (class_name::X, the text
// "X") and its place in class_name::all.

#include <array>

#define QV_CLASS_NAMES(X)                \
    X(AppDelegate)                       \
    X(New_HomeViewController)            \
    X(LoginWay_ViewController)           \
    X(New_SquareViewController)          \
    X(New_ListViewController)            \
    X(CameraViewController)              \
    X(MessageMainViewController)         \
    X(SettingViewController)             \
    X(New_SettingViewController)         \
    X(SearchViewController)              \
    X(BuyVipViewController)              \
    X(VIPCenterViewController)           \
    X(ReviewVideoViewController)         \
    X(BillCenterViewController)          \
    X(RankViewController)                \
    X(RankRichManViewController)         \
    X(RankGiftViewController)            \
    X(RankStarViewController)            \
    X(RankVideoViewController)           \
    X(EditUserProfile)                   \
    X(ReceiveGiftListViewController)     \
    X(RechargeGoldRecordViewController)  \
    X(RechargeVIPRecordViewController)   \
    X(ExtractMoneyViewController)        \
    X(MyAccountViewController)           \
    X(RecommendViewController)

namespace class_name {

#define QV_CLASS_NAME_CONSTANT(Name) inline constexpr const char Name[] = #Name;
QV_CLASS_NAMES(QV_CLASS_NAME_CONSTANT)
#undef QV_CLASS_NAME_CONSTANT

#define QV_CLASS_NAME_ENTRY(Name) Name,
inline constexpr std::array all = {QV_CLASS_NAMES(QV_CLASS_NAME_ENTRY)};
#undef QV_CLASS_NAME_ENTRY

}  // namespace class_name
