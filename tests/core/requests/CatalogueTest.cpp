// Every request class of the catalogue against one fixture server: type text, address
// (server role and path), parameters with their presence rules, method and cache
// setting; then the gift check code, the order price in cents, the device report and
// the address of the outside pay API.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "UtilHelper/Other/QvUtil.h"
#include "core/config/QvConfigService.h"
#include "core/requests/AliPayReq.h"
#include "core/requests/ApplePayReq.h"
#include "core/requests/BindDataReq.h"
#include "core/requests/BindPhoneReq.h"
#include "core/requests/BindThirdAccountReq.h"
#include "core/requests/BlackAction.h"
#include "core/requests/BlackListReq.h"
#include "core/requests/BlogCommentReq.h"
#include "core/requests/CancelVideoLikeReq.h"
#include "core/requests/CheckUploadAuthorReq.h"
#include "core/requests/CityListReq.h"
#include "core/requests/CommentListReq.h"
#include "core/requests/CompleteMusicInfoReq.h"
#include "core/requests/CompleteVideoInfoReq.h"
#include "core/requests/CompresseduserVideosReq.h"
#include "core/requests/ContactListReq.h"
#include "core/requests/ConvertIntoRenMinBiReq.h"
#include "core/requests/DelegateVideoMessageReq.h"
#include "core/requests/DeleteVideoReq.h"
#include "core/requests/FocusListReq.h"
#include "core/requests/FollowUserReq.h"
#include "core/requests/FollowUsersReq.h"
#include "core/requests/ForgetPwdReq.h"
#include "core/requests/GetBadgeNumReq.h"
#include "core/requests/GetCurrentSignConditionReq.h"
#include "core/requests/GetGiftListReq.h"
#include "core/requests/GetGuardListReq.h"
#include "core/requests/GetNewPrivateMessageReq.h"
#include "core/requests/GetRankFirstDetail.h"
#include "core/requests/GetReFocusListReq.h"
#include "core/requests/GetReviewVideoListReq.h"
#include "core/requests/GetSignInfoReq.h"
#include "core/requests/GetUserJinDouWithDrawHistoryReq.h"
#include "core/requests/GetUserReChargeCoinsHistoryReq.h"
#include "core/requests/GetUserReChargeVipHistoryReq.h"
#include "core/requests/GetUserRechargeAccountInfoReq.h"
#include "core/requests/GetVerifiedCodeReq.h"
#include "core/requests/GetWaterMarkListReq.h"
#include "core/requests/HotHeadAdvReq.h"
#include "core/requests/HotListReq.h"
#include "core/requests/HotUserReq.h"
#include "core/requests/LatestRequset.h"
#include "core/requests/LikeVideoReq.h"
#include "core/requests/LoginReq.h"
#include "core/requests/MsgVideoListReq.h"
#include "core/requests/NearbyListReq.h"
#include "core/requests/PriceListReq.h"
#include "core/requests/ProcessReviewVideoReq.h"
#include "core/requests/PublishVideoReq.h"
#include "core/requests/QVCollectionReq.h"
#include "core/requests/RankGiftListReq.h"
#include "core/requests/RankRichManListReq.h"
#include "core/requests/RankStarListReq.h"
#include "core/requests/RankVideoListReq.h"
#include "core/requests/RecommentHotUser.h"
#include "core/requests/RegistReq.h"
#include "core/requests/ReportReq.h"
#include "core/requests/ResetPasswordReq.h"
#include "core/requests/ReviewProcessReq.h"
#include "core/requests/SearchUserReq.h"
#include "core/requests/SearchVideoReq.h"
#include "core/requests/SendFeedBackReq.h"
#include "core/requests/SendGiftReq.h"
#include "core/requests/SendGiftUserListReq.h"
#include "core/requests/SendMessageReq.h"
#include "core/requests/TerminateAnAgreementReq.h"
#include "core/requests/UnBindAccountReq.h"
#include "core/requests/UpdateProfileReq.h"
#include "core/requests/UploadAvatarReq.h"
#include "core/requests/UserFansReq.h"
#include "core/requests/UserFollowsReq.h"
#include "core/requests/UserHomeReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/requests/VideoDetailReq.h"
#include "core/requests/VideoPlayReq.h"
#include "core/requests/VipInfoReq.h"
#include "core/requests/WxPayFinalSignReq.h"
#include "core/requests/WxPayGetPayIdReq.h"
#include "core/requests/WxPayPackage.h"
#include "core/requests/WxPaySignReq.h"
#include "core/requests/WxPayTokenReq.h"
#include "core/requests/getUserReceivedGiftHistoryReq.h"
#include "core/store/CacheService.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Reachability.h"
#include "tests/core/request/RequestFixture.h"
#include "tests/support/SignatureCheck.h"

namespace reqtest {
namespace {

using kit::test::CannedReply;
using kit::test::RecordedRequest;
using Arg = RequestBase::Arg;

// How a round gives the builder's text arguments.
enum class Fill { Full, Empty, Absent };

// Turns a sample value into what the current round calls for, so one builder line serves three
// rounds. With a("20"), the full round passes "20", the empty round passes an empty string and the
// absent round passes no value at all. Keeping the last two apart matters because some builders
// send an empty value but leave out an absent one.
struct Args {
    Fill fill;
    Arg operator()(const char* value) const {
        if (fill == Fill::Full) return std::string(value);
        if (fill == Fill::Empty) return std::string();
        return std::nullopt;
    }
};

using Build = std::function<std::shared_ptr<RequestBase>(const Args&, const std::shared_ptr<Recorder>&)>;

// Makes the request with the recorder as delegate, then lets `call` act as its sender.
template <class R, class F>
Build use(F call) {
    // The returned function holds its own copy of `call`, since it is kept in the static table
    // long after use() has returned. Every run creates a new request, so nothing carries over from
    // one round to the next through the request object.
    return [call](const Args& a, const std::shared_ptr<Recorder>& rec) -> std::shared_ptr<RequestBase> {
        auto r = std::make_shared<R>();
        // The delegate is set before `call` runs because the builder methods send at once; a
        // delegate set afterwards could miss the outcome.
        r->initWithDelegate(rec);
        rec->request = r;
        // The type text is available from the object and from the class. Both must agree,
        // whichever of the two a caller uses to recognise a reply.
        EXPECT_EQ(r->requestType(), R::getRequestType());
        // This both fills the parameters and sends. The request is returned while its reply is
        // still on the way, so the test has to run the main loop before it looks at the recorder.
        call(*r, a);
        return r;
    };
}

// Where the outside pay API is served in this test: the fixture server under a name
// that is not the host of any server role.
std::string g_outsideBase;

// One row describes one request class: how to build and send it, and what the server must see in
// each of the three rounds. The main test reads the rows without knowing any class, so a new class
// needs a row here and no new test code. The defaults fit a reading request: GET, cacheable, with
// no number parameters, sent to one of the product's own servers.
struct Row {
    const char* cls;
    const char* type;
    const char* path;  // as the server sees it: role prefix and path
    Build build;
    // Expected parameters as "key=value" words, for full, empty and absent arguments.
    // "$name" stands for a value of the test's setting, "*" for any value.
    const char* full;
    // An empty text here means that the server must receive no parameters at all. Where "key="
    // stands, the class sends the name with an empty value; where the name is missing, the class
    // drops empty values.
    const char* empty;
    // Differs from `empty` for classes that pass an empty value on. ReviewProcessReq, for example,
    // sends "vid= action= op= uid=" for empty arguments but nothing for absent ones.
    const char* absent;
    bool changesState = false;  // forced to RequestCacheTypeNone
    const char* method = "GET";
    // The comparison of received words turns numbers into text, so it cannot tell 0 from "0". The
    // names listed here are therefore checked again on the request's own parameters.
    std::vector<const char*> numbers = {};  // parameters that must stay numbers
    // Switches the checks from "signed and tagged with the referer" to "carries neither".
    bool outside = false;                   // sent to an outside host
};

// The table is built on the first call and shared by reference afterwards. A class may appear once
// only, which the main test checks at its end.
const std::vector<Row>& rows() {
    // The order of the words in an expectation is free, because both sides are sorted before they
    // are compared. The sample values within a row mostly differ from one another, so that swapped
    // arguments show up as a mismatch.
    static const std::vector<Row> table = {
        // Feeds, videos and comments.
        {"HotListReq", "LightVideoList", "/cfg/top_video",
         use<HotListReq>([](auto& r, const Args& a) {
             // The arguments run type, cursor, rand_cursor, count, relative, which is not the
             // order of the expected words below.
             r.getHotVideoList(a("top_day"), a("c1"), a("r1"), a("20"), a("after"));
         }),
         "relative=after type=top_day cursor=c1 rand_cursor=r1 count=20", "", ""},
        {"LatestRequset", "latestList", "/cfg/rank",
         use<LatestRequset>([](auto& r, const Args& a) {
             // Takes the same arguments as the hot list above; the type text, the path and the
             // value of `type` are what set the two apart.
             r.getHotVideoList(a("latest"), a("c1"), a("r1"), a("20"), a("after"));
         }),
         "relative=after type=latest cursor=c1 rand_cursor=r1 count=20", "", ""},
        {"FocusListReq", "FollowUserVideoList", "/cfg/my_follow_user_video_list",
         use<FocusListReq>(
             [](auto& r, const Args& a) { r.getFocusUserVideoList(a("after"), a("u9"), a("c1"), a("20")); }),
         "relative=after user_id=u9 cursor=c1 count=20", "", ""},
        {"NearbyListReq", "getNearbyVideoList", "/cfg/same_city_videos",
         use<NearbyListReq>([](auto& r, const Args& a) { r.getNearbyVideoList(a("after"), a("c1"), a("20")); }),
         "count=20 cursor=c1 relative=after", "", ""},
        {"HotHeadAdvReq", "getHeadAdvList", "/cfg/get_advertisement",
         use<HotHeadAdvReq>([](auto& r, const Args& a) { r.getHeadAdvList(a("1")); }), "type=1", "", ""},
        {"SearchVideoReq", "SearchVideoList", "/cfg/search_video",
         use<SearchVideoReq>(
             [](auto& r, const Args& a) { r.SearchVideoForKey(a("cat"), a("20"), a("c1"), a("after")); }),
         "keyword=cat count=20 relative=after cursor=c1", "", ""},
        {"VideoDetailReq", "getVideoDetail", "/cfg/user_video_list",
         use<VideoDetailReq>([](auto& r, const Args& a) { r.getVideoDetail(a("b1")); }), "blog_id=b1", "", ""},
        {"CommentListReq", "getCommentList", "/cfg/blog_comment_list",
         use<CommentListReq>([](auto& r, const Args& a) { r.getCommentList(a("b1"), a("20"), a("after"), a("c1")); }),
         "blog_id=b1 count=20 relative=after cursor=c1", "", ""},
        {"BlogCommentReq", "addComment", "/cfg/blog_comment",
         use<BlogCommentReq>([](auto& r, const Args& a) {
             // The second argument becomes comment_id and the third content, while the fourth is
             // the user replied to and the last the one who writes. All of them are text, so a
             // swap would compile and be caught only by the expected words.
             r.blogComment(a("b1"), a("m1"), a("hi"), a("u8"), a("reply"), a("u1"));
         }),
         "blog_id=b1 content=hi comment_id=m1 reply_id=u8 type=reply user_id=u1", "", "", true},
        {"LikeVideoReq", "LikeVideo", "/cfg/like_video",
         use<LikeVideoReq>([](auto& r, const Args& a) { r.likeVideoWithType(a("add"), a("b1"), a("u1"), a("u8")); }),
         "type=add blog_id=b1 user_id=u1 tid=u8", "", "", true},
        {"CancelVideoLikeReq", "CancleLikeVideo", "/cfg/cancel_like_video",
         use<CancelVideoLikeReq>([](auto& r, const Args& a) { r.cancelVideoLikeWithblogId(a("b1"), a("u8")); }),
         "blog_id=b1 tid=u8", "", "", true},
        {"QVCollectionReq", "getCollectionVideoList", "/cfg/user/likes",
         use<QVCollectionReq>([](auto& r, const Args& a) { r.getCollectionVideoList(a("x"), a("c1"), a("20")); }),
         "count=20 cursor=c1", "", ""},
        {"ReportReq", "report", "/cfg/report",
         use<ReportReq>([](auto& r, const Args& a) { r.report(a("video"), a("b1"), a("其他内容")); }),
         "type=video reported=b1 content=其他内容", "", "", true},
        {"DeleteVideoReq", "deleteVideoById", "/acc/delete_blog",
         use<DeleteVideoReq>([](auto& r, const Args& a) { r.deleteVideoById(a("b1")); }), "blog_id=b1", "", "",
         true},
        {"VideoPlayReq", "recordPlayCount", "/cfg/play_video",
         use<VideoPlayReq>([](auto& r, const Args& a) { r.recordPlayCount(a("b1"), a("u1")); }),
         "blog_id=b1 user_id=u1", "", "", true},
        {"GetReviewVideoListReq", "getReviewList", "/flip/review/more",
         use<GetReviewVideoListReq>([](auto& r, const Args&) { r.getReviewList(0); }), "uid=$me page=0 os=ios",
         "uid=$me page=0 os=ios", "uid=$me page=0 os=ios", false, "GET", {"page"}},
        {"ReviewProcessReq", "review_process", "/flip/review/process",
         use<ReviewProcessReq>(
             [](auto& r, const Args& a) { r.reviewProcessWithVid(a("v1"), a("click"), a("1"), a("u1")); }),
         "vid=v1 action=click op=1 uid=u1", "vid= action= op= uid=", "", true},
        {"ProcessReviewVideoReq", "processReview", "/share/review/process",
         use<ProcessReviewVideoReq>(
             [](auto& r, const Args& a) { r.processReview(a("v1"), a("click"), a("0"), a("u8")); }),
         "uid=$me videoId=v1 action=click op=0 author=u8", "uid=$me", "uid=$me", true},

        // Accounts and profiles.
        {"LoginReq", "login", "/cfg/login", use<LoginReq>([](auto& r, const Args& a) {
             // The sex is an optional JSON value and not a text argument, so Args cannot supply it
             // and the three rounds are spelled out by hand: the number 1, an empty string, and no
             // value.
             std::optional<json> sex;
             if (a.fill == Fill::Full) sex = 1;
             // An empty sex is still sent, as "third_sex=", whereas the empty text arguments of
             // this same call are left out.
             if (a.fill == Fill::Empty) sex = "";
             // The order here is type, id, token, mail, phone, password, nickname, sex, picture
             // and description. The third-party type comes first and the token third, while the
             // expected words begin with the token.
             r.loginToServer(a("qq"), a("id1"), a("tk1"), a("e@x.cn"), a("138"), a("pw"), a("nick"), sex,
                             a("http://img/h.png"), a("me"));
         }),
         "third_token=tk1 third_id=id1 third_type=qq email=e@x.cn pwd=pw phone=138 third_nickname=nick "
         "third_sex=1 third_headimage=http://img/h.png third_userdesc=me",
         "third_sex=", "", true, "POST"},
        {"RegistReq", "registReq", "/cfg/reg",
         use<RegistReq>([](auto& r, const Args& a) { r.registTid(a("138"), a("pw"), a("1234")); }),
         "tid=138 pwd=pw type=phone verify_code=1234", "type=phone", "type=phone", true, "POST"},
        {"GetVerifiedCodeReq", "GetVerifiedCode", "/cfg/get_verified_code",
         use<GetVerifiedCodeReq>(
             [](auto& r, const Args& a) { r.getVerifiedCodeWithPhoneNumber(a("138"), a("reg")); }),
         "phone_number=138 type=reg", "", "", true},
        {"ForgetPwdReq", "ForgetPwd", "/cfg/forget_pwd",
         use<ForgetPwdReq>([](auto& r, const Args& a) { r.forgetPwdWithAccount(a("138")); }), "account=138", "",
         "", true},
        {"ResetPasswordReq", "ResetPassword", "/cfg/reset_password",
         use<ResetPasswordReq>(
             [](auto& r, const Args& a) { r.resetPasswordWithAccount(a("138"), a("1234"), a("pw2")); }),
         "account=138 validate_code=1234 password=pw2", "", "", true, "POST"},
        {"BindDataReq", "user_thirdpart_status", "/acc/user_thirdpart_status",
         use<BindDataReq>([](auto& r, const Args&) { r.getUserThirdStatus(); }), "quvela_userid=$me",
         "quvela_userid=$me", "quvela_userid=$me"},
        {"BindThirdAccountReq", "bindThirdAccount", "/acc/bind_account",
         use<BindThirdAccountReq>([](auto& r, const Args& a) {
             // For a phone, the number itself is the third_id and the code the user typed goes
             // last, as verification_code. The user id stands between the token and the code.
             r.bindThirdAccount(a("phone"), a("138"), a("tk"), a("u1"), a("1234"));
         }),
         "third_type=phone third_id=138 third_token=tk user_id=u1 verification_code=1234", "", "", true},
        {"UnBindAccountReq", "unBindAccount", "/acc/unbind_account",
         use<UnBindAccountReq>([](auto& r, const Args& a) { r.unBindAccount(a("qq"), a("u1")); }),
         "third_type=qq user_id=u1", "", "", true},
        {"BindPhoneReq", "BindPhoneReq", "/acc/bind_phone",
         use<BindPhoneReq>([](auto& r, const Args& a) { r.bindPhone(a("138"), a("1234")); }),
         "phoneNumber=138 verificationCode=1234", "", "", true},
        // Without parameters of its own the builder leaves what the sender put there.
        {"UserInfoReq", "CurrentUserInfo", "/cfg/get_profile", use<UserInfoReq>([](auto& r, const Args&) {
             // `keep` is the sender's own parameter. The builder takes no arguments, so the same
             // single word is expected in all three rounds.
             r.params = json{{"keep", "1"}};
             r.getCurrentUserInfo();
         }),
         "keep=1", "keep=1", "keep=1"},
        {"UserHomeReq", "UserHome", "/cfg/get_profile",
         use<UserHomeReq>(
             [](auto& r, const Args& a) { r.getUserHomeUserId(a("u8"), a("3"), a("2"), a("after"), a("1")); }),
         "quvela_userid=u8 count=3 day_count=2 relative=after compressd=1", "", ""},
        {"UpdateProfileReq", "UpdateProfile", "/cfg/update_profile",
         use<UpdateProfileReq>([](auto& r, const Args& a) {
             // The last four arguments are attribute, character, appearance and interest, in that
             // order: "at", "ch", "ap", "in". The expected words list them differently, so read
             // the pairs by value and not by position.
             r.updateProfileWithNickName(a("nick"), a("p1"), a("1990-01-01"), a("sh"), a("30"), a("leo"), a("1"),
                                         a("hello"), a("at"), a("ch"), a("ap"), a("in"));
         }),
         "nickname=nick photos=p1 birthday=1990-01-01 city=sh age=30 constellation=leo gender=1 self_intro=hello "
         "interest=in character=ch attribute=at appearance=ap",
         "", "", true},
        {"CityListReq", "CityList", "/cfg/city_list", use<CityListReq>([](auto& r, const Args&) { r.getCityList(); }),
         "", "", ""},
        {"UploadAvatarReq", "UploadAvatar", "/cfg/upload_avatar",
         use<UploadAvatarReq>([](auto& r, const Args& a) { r.uploadAvatarForFile(a("f.png")); }), "file=f.png",
         "file=", "", true},

        // Social graph, search and messages.
        {"FollowUserReq", "FollowUser", "/cfg/follow_user",
         use<FollowUserReq>([](auto& r, const Args& a) { r.followUserType(a("add"), a("u1"), a("u8")); }),
         "type=add to_user_id=u8 from_user_id=u1", "", "", true},
        {"FollowUsersReq", "followUsers", "/cfg/follow_users",
         use<FollowUsersReq>([](auto& r, const Args& a) { r.followUsersFor(a("u7,u8,")); }), "to_user_ids=u7,u8,",
         "", "", true},
        {"UserFansReq", "userFansList", "/cfg/user_fans_list",
         use<UserFansReq>(
             [](auto& r, const Args& a) { r.getUserFansReqWithUserId(a("u8"), a("c1"), a("after"), a("20")); }),
         "uid=u8 cursor=c1 relative=after count=20", "", ""},
        {"UserFollowsReq", "userFollowList", "/cfg/user_follow_list",
         use<UserFollowsReq>(
             [](auto& r, const Args& a) { r.getUserFollowsReqWithUserId(a("u8"), a("c1"), a("after"), a("20")); }),
         "uid=u8 cursor=c1 relative=after count=20", "", ""},
        {"HotUserReq", "HotUserList", "/cfg/top_user",
         use<HotUserReq>(
             [](auto& r, const Args& a) { r.getHotUserList(a("top"), a("20"), a("c1"), a("0"), a("after")); }),
         "relative=after type=top count=20 cursor=c1 isRandom=0", "", ""},
        {"RecommentHotUser", "recommentHotUser", "/cfg/recomment_hot_user",
         use<RecommentHotUser>([](auto& r, const Args& a) { r.recommentHotUserWithCount(a("8")); }), "count=8",
         "count=", ""},
        {"GetReFocusListReq", "getReFocusList", "/cfg/recomment_hot_user",
         use<GetReFocusListReq>([](auto& r, const Args& a) { r.getReFocusList(a("c1")); }),
         "relative=after type=top count=15 cursor=c1", "relative=after type=top count=15",
         "relative=after type=top count=15"},
        {"BlackListReq", "BlackList", "/cfg/blacklist/list",
         use<BlackListReq>([](auto& r, const Args& a) { r.blackListCount(a("20"), a("u1"), a("c1"), a("after")); }),
         "count=20 quvela_userid=u1 relative=after cursor=c1", "", ""},
        {"BlackAction", "BlackAction", "/cfg/blacklist/black",
         use<BlackAction>([](auto& r, const Args& a) { r.blackActionType(a("1"), a("u1"), a("u8")); }),
         "quvela_userid=u1 action=1 target_userid=u8", "", "", true},
        {"SearchUserReq", "SearchUserList", "/cfg/search_user",
         use<SearchUserReq>([](auto& r, const Args& a) { r.SearchUserForKey(a("cat"), a("4"), a("c1"), a("after")); }),
         "keyword=cat count=4 relative=after cursor=c1", "", ""},
        {"ContactListReq", "ContactList", "/pm/pm/contact",
         use<ContactListReq>(
             [](auto& r, const Args& a) { r.getContactListWithUserId(a("u1"), a("200"), a("after"), a("c1")); }),
         "quvela_userid=u1 relative=after count=200 cursor=c1", "", ""},
        {"SendMessageReq", "sendMessage", "/pm/pm/send",
         use<SendMessageReq>(
             [](auto& r, const Args& a) { r.sendMessage(a("u8"), a("hi"), 0, a("k1"), a("nick"), true); }),
         "from_userid=$me to_userid=u8 pm_content=hi pm_type=0 key=k1 userinfo=*",
         "from_userid=$me pm_type=0 userinfo=*", "from_userid=$me pm_type=0 userinfo=*", true, "GET", {"pm_type"}},
        {"SendFeedBackReq", "sendFeedBackMessage", "/pm/pm/send",
         use<SendFeedBackReq>(
             [](auto& r, const Args& a) { r.sendMessage(a("sys"), a("bad"), 0, a("k1"), a("nick"), a("138")); }),
         "from_userid=$me to_userid=sys pm_content=bad pm_type=0 key=k1 userinfo=*",
         "from_userid=$me pm_type=0 userinfo=*", "from_userid=$me pm_type=0 userinfo=*", true, "GET", {"pm_type"}},
        {"GetNewPrivateMessageReq", "getNewPrivateMessage", "/pm/pm/new",
         use<GetNewPrivateMessageReq>([](auto& r, const Args&) { r.getNewPrivateMessage(100); }),
         "quvela_userid=$me count=100", "quvela_userid=$me count=100", "quvela_userid=$me count=100", false, "GET",
         {"count"}},
        {"MsgVideoListReq", "getMsgVideoList", "/cfg/my_messages",
         use<MsgVideoListReq>([](auto& r, const Args& a) { r.getMsgVideoList(a("c1")); }),
         "cursor=c1 relative=after count=20", "relative=after count=20", "relative=after count=20"},
        {"DelegateVideoMessageReq", "review_process", "/cfg/delete_messages",
         use<DelegateVideoMessageReq>([](auto& r, const Args& a) { r.delegateVideoMessageWithMessageId(a("all")); }),
         "messageid=all", "messageid=", "", true},
        {"GetBadgeNumReq", "getBadgesNum", "/cfg/badges",
         use<GetBadgeNumReq>([](auto& r, const Args&) { r.getBadgesNum(); }), "", "", ""},

        // Gifts, ranks and wallet.
        {"GetGiftListReq", "getGiftList", "/cfg/gift_list",
         use<GetGiftListReq>([](auto& r, const Args& a) { r.getGiftList(a("ios"), a("1")); }),
         "platform=ios version=1", "", ""},
        {"SendGiftReq", "sendGift", "/pay/gift", use<SendGiftReq>([](auto& r, const Args& a) {
             // The sender chooses the method here, and has to do it before sendGift(), which sends
             // the request straight away.
             r.requestMethod = "post";
             // The first four values go out as uid, vid, tid and stars. The fifth, "K", enters the
             // check code but is not sent itself, or the server would receive a word the row does
             // not list. scode is expected in the empty and absent rounds too; its value is left
             // open here and worked out in the gift code test below.
             r.sendGift(a("7"), a("8"), a("9"), a("5"), a("K"));
         }),
         "uid=7 vid=8 tid=9 stars=5 scode=*", "scode=*", "scode=*", true, "POST"},
        {"GetGuardListReq", "getGuardList", "/cfg/top_defender",
         use<GetGuardListReq>([](auto& r, const Args& a) { r.getGuardList(a("u8"), a("v1"), a("c1")); }),
         "uid=u8 vid=v1 next_cursor=c1", "", ""},
        {"SendGiftUserListReq", "getSendGiftUserList", "/cfg/top_defender",
         use<SendGiftUserListReq>([](auto& r, const Args& a) { r.getSendGiftUserList(a("u8"), a("v1"), a("c1")); }),
         "uid=u8 vid=v1 next_cur=c1", "", ""},
        {"RankStarListReq", "getRankStarList", "/cfg/top_stars",
         use<RankStarListReq>([](auto& r, const Args& a) { r.getRankStarList(a("c1"), a("20"), 0); }),
         "next_cursor=c1 count=20 type=0", "type=0", "type=0", false, "GET", {"type"}},
        {"RankRichManListReq", "getRankRichManList", "/cfg/getBillionaireRank",
         use<RankRichManListReq>([](auto& r, const Args& a) { r.getRankRichManList(a("c1"), a("20"), 1); }),
         "next_cursor=c1 count=20 type=1", "type=1", "type=1", false, "GET", {"type"}},
        {"RankGiftListReq", "getRankGiftList", "/cfg/getGiftRank",
         use<RankGiftListReq>([](auto& r, const Args& a) { r.getRankGiftList(a("c1"), a("20"), 2); }),
         "next_cursor=c1 count=20 type=2", "type=2", "type=2", false, "GET", {"type"}},
        {"RankVideoListReq", "getRankVideoList", "/cfg/getVideoRank",
         use<RankVideoListReq>([](auto& r, const Args& a) { r.getRankVideoList(a("c1"), a("20"), 3); }),
         "next_cursor=c1 count=20 type=3", "type=3", "type=3", false, "GET", {"type"}},
        {"GetRankFirstDetail", "getRankFirstDetail", "/cfg/getFirstDetail",
         use<GetRankFirstDetail>([](auto& r, const Args&) { r.getRankFirstDetail(); }), "", "", ""},
        {"PriceListReq", "PriceList", "/cfg/price_list",
         use<PriceListReq>([](auto& r, const Args&) { r.getPriceList(); }), "platform=ios", "platform=ios",
         "platform=ios"},
        {"VipInfoReq", "VipInfo", "/cfg/vip_info",
         use<VipInfoReq>([](auto& r, const Args& a) { r.getVipInfoForUserId(a("u1")); }), "uid=u1", "", ""},
        {"GetUserReChargeCoinsHistoryReq", "getUserReChargeCoinsHistory", "/cfg/getUserReChargeCoinsHistory",
         use<GetUserReChargeCoinsHistoryReq>(
             [](auto& r, const Args& a) { r.getUserReChargeCoinsHistoryWithCount(a("20"), a("c1")); }),
         "cursor=c1 count=20", "", ""},
        {"GetUserReChargeVipHistoryReq", "getUserReChargeVipHistory", "/cfg/getUserReChargeVipHistory",
         use<GetUserReChargeVipHistoryReq>(
             [](auto& r, const Args& a) { r.getUserReChargeVipHistoryWithCount(a("20"), a("c1")); }),
         "cursor=c1 count=20", "", ""},
        {"getUserReceivedGiftHistoryReq", "getUserReceivedGiftHistory", "/cfg/getUserReceivedGiftHistory",
         use<getUserReceivedGiftHistoryReq>(
             [](auto& r, const Args& a) { r.getUserReceivedGiftHistoryWithCount(a("20"), a("c1")); }),
         "cursor=c1 count=20", "", ""},
        {"GetUserJinDouWithDrawHistoryReq", "getUserJinDouWithDrawHistory", "/cfg/getUserJinDouWithDrawHistory",
         use<GetUserJinDouWithDrawHistoryReq>(
             [](auto& r, const Args& a) { r.getUserJinDouWithDrawHistoryWithCount(a("20"), a("c1")); }),
         "cursor=c1 count=20", "", ""},
        {"ConvertIntoRenMinBiReq", "convertIntoRenMinBi", "/cfg/convertIntoRenMinBi",
         use<ConvertIntoRenMinBiReq>([](auto& r, const Args& a) { r.convertIntoRenMinBiWithCount(a("100")); }),
         "goldBeanNum=100", "", "", true},
        {"GetUserRechargeAccountInfoReq", "getUserRechargeAccountInfo", "/cfg/getUserRechargeAccountInfo",
         use<GetUserRechargeAccountInfoReq>([](auto& r, const Args&) { r.getUserRechargeAccountInfo(); }), "", "",
         ""},
        {"GetSignInfoReq", "getSignInfo", "/cfg/getSignInfo",
         use<GetSignInfoReq>([](auto& r, const Args&) { r.getSignInfo(); }), "", "", ""},
        {"GetCurrentSignConditionReq", "getCurrentSignCondition", "/cfg/getCurrentSignCondition",
         use<GetCurrentSignConditionReq>([](auto& r, const Args&) { r.getCurrentSignCondition(); }), "", "", ""},
        {"TerminateAnAgreementReq", "terminateAnAgreement", "/cfg/terminateAnAgreement",
         use<TerminateAnAgreementReq>([](auto& r, const Args&) { r.terminateAnAgreement(); }), "", "", "", true},

        // Upload and publishing.
        {"CompleteVideoInfoReq", "completeVideoInfoReq", "/upl/video_complete",
         use<CompleteVideoInfoReq>([](auto& r, const Args& a) {
             // Seventeen text arguments in a row, each with a value of its own. Those starting
             // with "s" belong to where and when recording started, those with "t" to where and
             // when it stopped; each group runs latitude, longitude, address, time. Two neighbours
             // in the wrong order would still compile, and the expected words would then no longer
             // match.
             r.completeVideoInfoReq(a("f1"), a("mt"), a("ef"), a("edl"), a("dir"), a("mir"), a("md5"), a("sla"),
                                    a("slo"), a("sad"), a("sti"), a("tla"), a("tlo"), a("tad"), a("tti"), a("alb"),
                                    a("soft"));
         }),
         "file_uuid=f1 movie_type=mt effect=ef effectDetailList=edl direction=dir mirror=mir fullfile_md5=md5 "
         "record_start_latitude=sla record_start_longitude=slo record_start_address=sad record_start_time=sti "
         "record_stop_latitude=tla record_stop_longitude=tlo record_stop_address=tad record_stop_time=tti "
         "is_from_album=alb record_soft=soft",
         "", "", true},
        {"CompleteMusicInfoReq", "completeMusicInfoReq", "/upl/audio_complete",
         use<CompleteMusicInfoReq>(
             [](auto& r, const Args& a) { r.completeMusicInfoReq(a("f1"), a("mp3"), a("md5"), a("song")); }),
         "file_uuid=f1 audio_type=mp3 fullfile_md5=md5 song_name=song", "", "", true},
        {"PublishVideoReq", "publishVideoReq", "/upl/video_publish",
         use<PublishVideoReq>([](auto& r, const Args& a) {
             // Fifteen text arguments: seven about the video and its options, then the place and
             // time where publishing started ("p" values) and where it stopped ("q" values). Each
             // group runs latitude, longitude, address, time. Note that "pub" is is_public and not
             // part of the place.
             r.publishVideo(a("v1"), a("desc"), a("pub"), a("sina"), a("gps"), a("aud"), a("au1"), a("pla"),
                            a("plo"), a("pad"), a("pti"), a("qla"), a("qlo"), a("qad"), a("qti"));
         }),
         "video_uuid=v1 video_desc=desc is_public=pub is_post_sina=sina is_show_gps=gps is_need_audio=aud "
         "audio_uuid=au1 publish_start_latitude=pla publish_start_longitude=plo publish_start_address=pad "
         "publish_start_time=pti publish_stop_latitude=qla publish_stop_longitude=qlo publish_stop_address=qad "
         "publish_stop_time=qti",
         "", "", true},
        {"CheckUploadAuthorReq", "checkUploadAuthorReq", "/acc/get_userAuthorityState",
         use<CheckUploadAuthorReq>([](auto& r, const Args& a) { r.checkUploadAuthor(a("1")); }),
         "authorityType=1", "", ""},
        {"GetWaterMarkListReq", "getWaterMaskList", "/cfg/water_mark_list",
         use<GetWaterMarkListReq>([](auto& r, const Args&) {
             // A POST that changes nothing on the server: the row leaves changesState false, so
             // the reply is stored and the cache type stays cache-first. The method alone does not
             // decide whether a request may be cached.
             r.requestMethod = "post";
             r.getWaterMaskList();
         }),
         "", "", "", false, "POST"},
        {"CompresseduserVideosReq", "compresseduserVideos", "/cfg/user/compresseduservideos",
         use<CompresseduserVideosReq>(
             [](auto& r, const Args& a) { r.getVideoWithSort(a("time"), a("u8"), a("c1"), a("20"), a("after")); }),
         "sort=time user_id=u8 cursor=c1 count=20 relative=after", "", ""},

        // Payment orders and receipts.
        {"AliPayReq", "alipay", "/pay/zfb_genSign", use<AliPayReq>([](auto& r, const Args& a) {
             // The method is set by the sender before alipay() sends. The words that remain in the
             // empty and absent rounds are the ones the class adds by itself from the user, the
             // settings and the device.
             r.requestMethod = "post";
             // The price is passed on as written, "6.00", unlike the WeChat order below, which
             // converts it to cents. payment_type comes from the eighth argument and disappears
             // with it, while service and _input_charset are fixed by the class.
             r.alipay(a("p1"), a("2088"), a("2089"), a("t1"), a("coins"), a("p1b"), a("6.00"), a("1"), a("30m"));
         }),
         "uid=$me pid=p1 partner=2088 seller_id=2089 out_trade_no=t1 subject=coins body=p1b total_fee=6.00 "
         "notify_url=$notify service=mobile.securitypay.pay payment_type=1 _input_charset=utf-8 it_b_pay=30m "
         "show_url=$site return_url=$site device=$kind platform=ios channel=ch1",
         "uid=$me notify_url=$notify service=mobile.securitypay.pay _input_charset=utf-8 show_url=$site "
         "return_url=$site device=$kind platform=ios channel=ch1",
         "uid=$me notify_url=$notify service=mobile.securitypay.pay _input_charset=utf-8 show_url=$site "
         "return_url=$site device=$kind platform=ios channel=ch1",
         true, "POST"},
        {"ApplePayReq", "recharge", "/pay/charge",
         use<ApplePayReq>([](auto& r, const Args& a) { r.applePay(a("APPLE"), a("prod1"), a("rcpt"), a("tx1")); }),
         "uid=$me charge_type=apple device=$kind platform=ios channel=ch1 product=prod1 receipt=rcpt "
         "transcationid=tx1",
         "uid=$me device=$kind platform=ios channel=ch1", "uid=$me device=$kind platform=ios channel=ch1", true,
         "POST"},
        {"WxPayTokenReq", "getToken", "/pay/wx_gettoken",
         use<WxPayTokenReq>([](auto& r, const Args&) { r.getToken(); }), "appid=$appid", "appid=$appid",
         "appid=$appid", true},
        {"WxPayPackage", "package", "/pay/wx_genPackage", use<WxPayPackage>([](auto& r, const Args& a) {
             // Set before the call for the same reason as in the other payment rows: the builder
             // sends as its last step, so a later change would not touch this request.
             r.requestMethod = "post";
             // The first argument feeds both `product` and `attach`. The price "12.5" must arrive
             // as total_fee 1250. Empty values are dropped except the partner, which is sent as
             // "partner=" when empty and left out only when absent. The address in
             // spbill_create_ip depends on the machine, so any value is accepted.
             r.wxPackage(a("p1"), a("coins"), a("t1"), a("12.5"), a("1900"));
         }),
         "uid=$me product=p1 attach=p1 platform=ios channel=ch1 bank_type=WX fee_type=1 input_charset=UTF-8 "
         "notify_url=$wxnotify partner=1900 spbill_create_ip=* device=$model body=coins out_trade_no=t1 "
         "total_fee=1250",
         "uid=$me platform=ios channel=ch1 bank_type=WX fee_type=1 input_charset=UTF-8 notify_url=$wxnotify "
         "partner= spbill_create_ip=* device=$model",
         "uid=$me platform=ios channel=ch1 bank_type=WX fee_type=1 input_charset=UTF-8 notify_url=$wxnotify "
         "spbill_create_ip=* device=$model",
         true, "POST"},
        {"WxPaySignReq", "sign", "/pay/wx_genSign", use<WxPaySignReq>([](auto& r, const Args& a) {
             // Without this line the row's expected method would depend on the default of the
             // class.
             r.requestMethod = "post";
             // The app id is added from the settings, so it is the one word left when the
             // arguments are empty or absent. The trace id is sent here, unlike in the final
             // signing below, which uses the same path.
             r.sign(a("n1"), a("pk"), a("1700000000"), a("tr1"));
         }),
         "noncestr=n1 package=pk timestamp=1700000000 traceid=tr1 appid=$appid", "appid=$appid", "appid=$appid",
         true, "POST"},
        {"WxPayGetPayIdReq", "getPayId", "/pay/genprepay",
         [](const Args& a, const std::shared_ptr<Recorder>& rec) -> std::shared_ptr<RequestBase> {
             // Written out instead of made with use(), because this class is initialised with an
             // access token together with the delegate, and because its address has to be replaced
             // before it is sent.
             auto r = std::make_shared<WxPayGetPayIdReq>();
             r->initWithAccessToken("tok", rec);
             rec->request = r;
             // Initialising sets the address of the real pay API, so this override must come after
             // it and before getPayId(). The token sits in the query string, which is why
             // access_token=tok is expected in every round although the other values travel in the
             // JSON body.
             r->setMyRelativeURLPath(g_outsideBase + "/pay/genprepay?access_token=tok");
             // With a JSON body the timestamp can travel as a number; the row lists it under
             // `numbers`, and the main test also checks it in the body that arrived.
             r->isJsonReq = true;
             r->requestMethod = "post";
             // The fifth argument, "sig", is sent as app_signature. access_token, appid and
             // sign_method do not depend on the arguments and are present in all rounds.
             r->getPayId(a("n1"), a("pk"), a("1700000000"), a("tr1"), a("sig"));
             return r;
         },
         "access_token=tok appid=$appid noncestr=n1 timestamp=1700000000 traceid=tr1 package=pk app_signature=sig "
         "sign_method=sha1",
         "access_token=tok appid=$appid sign_method=sha1", "access_token=tok appid=$appid sign_method=sha1", true,
         "POST", {"timestamp"}, true},
        {"WxPayFinalSignReq", "finalSign", "/pay/wx_genSign", use<WxPayFinalSignReq>([](auto& r, const Args& a) {
             // As in the first signing, the method has to be in place before sign() is called.
             r.requestMethod = "post";
             // Takes two values more than the first signing, the prepay id and the partner. The
             // trace id "tr1" is handed over too but is missing from the expected words: if the
             // class sent it, the comparison would fail.
             r.sign(a("n1"), a("pk"), a("1700000000"), a("tr1"), a("pp1"), a("1900"));
         }),
         "noncestr=n1 package=pk timestamp=1700000000 prepayid=pp1 partnerid=1900 appid=$appid", "appid=$appid",
         "appid=$appid", true, "POST"},
    };
    return table;
}

// Gives every server role its own path prefix on one fixture server, so the path a request arrives
// on tells which role the class used. The helpers turn the table's expectations and the recorded
// calls into the same sorted list of words, which makes the two directly comparable.
class CatalogueTest : public RequestFixture {
protected:
    void SetUp() override {
        // The base set-up goes first, because the server's address is needed right below.
        RequestFixture::SetUp();
        std::string base = server.baseUrl();
        // Seven roles, seven different prefixes. If two shared one, a class that used the wrong
        // role could still match its expected path.
        ServerRoles::update([&](ServerRoles& r) {
            r.configServer = base + "/cfg";
            r.httpServer = base + "/acc";
            r.httpUploadServer = base + "/upl";
            r.payServer = base + "/pay";
            r.pmServer = base + "/pm";
            r.flipServer = base + "/flip";
            r.shareServer = base + "/share";
        });
        // "ch1" is the channel that the payment rows expect.
        QvConfigService::updateValues([](QvConfigService::Values& v) { v.channel = "ch1"; });
        // Same port and same server, but addressed as localhost. Requests sent there must count as
        // outside calls, so the name has to differ from the host in the role addresses above.
        g_outsideBase = "http://localhost:" + std::to_string(server.port());
        auto& me = QvCurrentUserInfo::sharedInstance();
        // The value behind "$me". Many rows also pass "u1" as an argument; where the expectation
        // says "$me", the class takes the id from the signed-in user.
        me.quvelaUserId = "u1";
        me.quvelaToken = "t1";
    }

    // "$name" values of the expectations.
    static std::string setting(const std::string& word) {
        if (word == "$me") return "u1";
        if (word == "$appid") return QvConfigPlist::text("wechatAppId");
        if (word == "$notify") return QvConfigPlist::text("alipayNotifyUrl");
        if (word == "$site") return QvConfigPlist::text("alipaySiteHost");
        // "$kind" and "$model" come from two different sources. The Alipay and Apple rows expect
        // the first as `device`, the WeChat order row the second.
        if (word == "$kind") return QvUtil::getDeviceName();
        if (word == "$model") return kit::Device::model();
        // The callback is built on the pay role, so in this test it ends in "/pay/wx_Callback".
        if (word == "$wxnotify") return QvConfigService::payServer() + "/wx_Callback";
        // A mistyped name in the table fails the test without stopping it, and the name itself
        // stays in the comparison, where it can be seen.
        ADD_FAILURE() << "unknown setting " << word;
        return word;
    }

    // The expectation as sorted "key=value" words, settings filled in.
    static std::vector<std::string> expected(const char* text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        // Words are split at white space, so a sample value in the table must not contain any. The
        // value of a setting may, because it is filled in after the split.
        for (std::string word; in >> word;) {
            // The first "=" ends the name; a later one would belong to the value.
            auto eq = word.find('=');
            std::string value = word.substr(eq + 1);
            // Only a leading "$" marks a setting. A "*" is kept as it is, since received() writes
            // the same sign for values that are left open.
            if (!value.empty() && value[0] == '$') value = setting(value);
            out.push_back(word.substr(0, eq + 1) + value);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // What the server received, the referer tag apart, as sorted "key=value" words
    // ("key=*" where the expectation takes any value).
    static std::vector<std::string> received(const RecordedRequest& r, const std::vector<std::string>& want) {
        // A list and not a map, so a parameter that arrived both in the query and in the body
        // gives two words and does not match the single expected one.
        std::vector<std::string> out;
        auto add = [&](const std::string& k, const std::string& v) {
            // The referer goes with every call to the product's own servers and is in no row; the
            // main test checks it separately through refererOf().
            if (k == "quvela_refer") return;
            // The wildcard frees the value but not the name: if "scode" is expected as "*" and
            // does not arrive, no word is written for it and the lists differ.
            bool any = std::find(want.begin(), want.end(), k + "=*") != want.end();
            out.push_back(k + "=" + (any ? "*" : v));
        };
        for (auto& [k, v] : r.queryParams) add(k, v);
        for (auto& [k, v] : r.form) add(k, v);
        json body = r.json();
        // Numbers and booleans are written as JSON text, so a pm_type of 0 gives "pm_type=0"
        // whether it came in a query or in a body.
        if (body.is_object())
            for (auto& [k, v] : body.items()) add(k, v.is_string() ? v.get<std::string>() : v.dump());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The tag can travel in the JSON body, in a form field or in the query, depending on how the
    // request was sent. The places are tried in that order, and an empty result means that none of
    // them carried it.
    static std::string refererOf(const RecordedRequest& r) {
        std::string fromBody = kit::jsonText(r.json(), "quvela_refer");
        return !fromBody.empty() ? fromBody : !r.field("quvela_refer").empty() ? r.field("quvela_refer")
                                                                               : r.param("quvela_refer");
    }

    // Collects the parameters from all three places, this time with the referer included, because
    // the signature covers it as well.
    static kit::test::SignedCall signedCall(const RecordedRequest& r) {
        kit::test::SignedCall call;
        for (auto& [k, v] : r.headers) call.headers[k] = v;
        for (auto& [k, v] : r.queryParams) call.params[k] = v;
        for (auto& [k, v] : r.form) call.params[k] = v;
        json body = r.json();
        if (body.is_object())
            for (auto& [k, v] : body.items()) call.params[k] = v.is_string() ? v.get<std::string>() : v.dump();
        return call;
    }
};

// Every row goes through three rounds. A round clears the server's record, builds and sends a new
// request, waits for its delivery, compares type, method, path and parameters, and then checks the
// signature and the cache. A failed ASSERT ends the whole test, a failed EXPECT lets the remaining
// rows run.
TEST_F(CatalogueTest, EveryClassSendsItsTypeAddressParametersMethodAndCacheSetting) {
    // A tag has to be set, or the check that it stays away from outside hosts would prove nothing.
    QvConfigService::setReferer("hot_square");
    std::map<std::string, int> seenClasses;
    for (const Row& row : rows()) {
        ++seenClasses[row.cls];
        // The reply is registered for any method, so a wrong method is reported by the comparison
        // below and not as a missing answer.
        server.reply("*", row.path, CannedReply::json({{"state", 1}}));
        for (Fill fill : {Fill::Full, Fill::Empty, Fill::Absent}) {
            const char* round = fill == Fill::Full ? "full" : fill == Fill::Empty ? "empty" : "absent";
            SCOPED_TRACE(std::string(row.cls) + ", " + round + " arguments");
            // Needed for the count of exactly one request further down, as each row is sent three
            // times to the same server.
            server.clearRequests();
            auto rec = std::make_shared<Recorder>();
            // Building also sends. The recorder exists before that and is kept until the end of
            // the round, so the delivery has somewhere to go.
            auto req = row.build(Args{fill}, rec);
            ASSERT_TRUE(kit::test::runMainUntil([&] { return !rec->seen.empty(); }));

            // "response" and not "cache" shows that the answer came from the server in this round.
            ASSERT_EQ(rec->seen[0].kind, "response");
            EXPECT_EQ(rec->seen[0].type, row.type);
            EXPECT_EQ(req->requestType(), row.type);
            EXPECT_EQ(req->className(), row.cls);
            ASSERT_EQ(server.requestCount(), 1u);
            RecordedRequest r = server.lastRequest();
            EXPECT_EQ(r.method, row.method);
            EXPECT_EQ(r.path, row.path);
            // The outside row is left out because its address has another host name and a query
            // string, so it cannot equal the fixture's own address for the path.
            if (!row.outside) {
                EXPECT_EQ(req->relativeURLPath, server.url(row.path));
            }

            const char* want = fill == Fill::Full ? row.full : fill == Fill::Empty ? row.empty : row.absent;
            // Used twice: received() looks up in it which values are left open, and the result is
            // then compared with it.
            auto wanted = expected(want);
            EXPECT_EQ(received(r, wanted), wanted);
            for (const char* key : row.numbers) {
                // A number given as text can be absent in a round. The timestamp, for instance, is
                // missing when the arguments are empty, and there is then nothing to check.
                if (req->params && req->params->contains(key)) {
                    EXPECT_TRUE(req->params->at(key).is_number_integer()) << key;
                }
            }
            if (row.outside) {
                // Nothing of the product's own goes to an outside host.
                EXPECT_EQ(refererOf(r), "");
                EXPECT_FALSE(r.hasHeader("sign"));
                EXPECT_FALSE(r.hasHeader("time"));
                for (const char* h : kit::test::kSignedHeaderNames) EXPECT_FALSE(r.hasHeader(h)) << h;
                // The timestamp is sent in the full round only, so the body is looked at just
                // there.
                if (fill == Fill::Full) {
                    EXPECT_TRUE(r.json()["timestamp"].is_number_integer());
                }
            } else {
                EXPECT_EQ(refererOf(r), "hot_square");
                std::string why;
                // The signature is checked over what the server received, so a parameter added or
                // changed after signing would be noticed here.
                EXPECT_TRUE(kit::test::verifySignature(signedCall(r), QvConfigPlist::signSecret(), &why)) << why;
            }

            // Requests that change state go to the server every time and are never
            // stored; the others keep the sender's choice (cache-first by default).
            EXPECT_EQ(req->cacheType, row.changesState ? RequestCacheTypeNone : RequestCacheTypeCacheFirst);
            // The key is read from the request after it was sent, with the parameters the builder
            // gave it. The reply was a success, so whether it is stored depends on the kind of
            // request alone.
            bool stored = CacheService::sharedInstance()->getCacheBeanByKey(req->cacheKey()) != nullptr;
            EXPECT_EQ(stored, !row.changesState);
            CacheService::sharedInstance()->clearCache();  // the next round asks the server again
        }
    }
    // The map counts class names, so a repeated one makes it smaller than the table.
    EXPECT_EQ(seenClasses.size(), rows().size()) << "a class appears twice in the table";
}

// A sender's cache-first setting does not turn a repeated change into a cache hit.
TEST_F(CatalogueTest, RepeatedChangesReachTheServerEveryTime) {
    // The reply is a success, the kind that could be stored and then served from the cache on the
    // second round.
    server.reply("*", "/cfg/follow_user", CannedReply::json({{"state", 1}}));
    auto rec = std::make_shared<Recorder>();
    auto req = std::make_shared<FollowUserReq>();
    req->initWithDelegate(rec);
    for (int i = 1; i <= 2; ++i) {
        // Set again in each round, because sending turns the type of such a request to None, as
        // the table test shows. The second round thus starts with cache-first as well.
        req->cacheType = RequestCacheTypeCacheFirst;
        req->followUserType("add", "u1", "u8");
        // The recorder keeps the earlier delivery, so round i waits until there are i of them.
        ASSERT_TRUE(kit::test::runMainUntil([&] { return rec->seen.size() == size_t(i); }));
        EXPECT_EQ(rec->seen.back().kind, "response");
    }
    EXPECT_EQ(server.requestCount(), 2u);
}

// The tests below only build parameters: the network is off, so the requests (all of
// them never cached) fail at once without reaching a server.
class OfflineCatalogueTest : public RequestFixture {
protected:
    void SetUp() override {
        RequestFixture::SetUp();
        // With the network off, a builder still fills `params`, which the tests read right after
        // the call without waiting for a reply.
        kit::Reachability::shared().setForcedReachable(false);
        QvCurrentUserInfo::sharedInstance().quvelaUserId = "u1";
    }
    template <class R>
    std::shared_ptr<R> make() {
        // Makes a request without a delegate, as nothing here listens for the failed send. Within
        // this class the name hides the fixture's make(), which returns a request together with
        // its recorder.
        auto r = std::make_shared<R>();
        r->init();
        return r;
    }
};

// The code is the MD5 of the joined text, hashed again twice. The test compares one code with a
// fixed digest and then tries changed and missing values.
TEST_F(OfflineCatalogueTest, GiftCheckCodeIsTripleMd5OfTheFiveValues) {
    // Twenty-six letters and four digits, 30 characters, the same length that is required of the
    // real constant below.
    const std::string k = "abcdefghijklmnopqrstuvwxyz0123";
    auto req = make<SendGiftReq>();
    // The values join in the order uid, vid, tid, stars, constant. "7", "8", "9", "5" give "7895",
    // and k is appended to that before the first hash.
    req->sendGift("7", "8", "9", "5", k);
    // MD5 three times over "7895" followed by the constant.
    EXPECT_EQ(kit::jsonText(*req->params, "scode"), "695a48d9af74b3966921e1b08b2a6a9d");
    EXPECT_FALSE(req->params->contains("K"));

    // Repeats the calculation with the project's own md5, feeding each result in as the next text.
    // An error inside md5 itself would cancel out here, which is why the fixed digest above is
    // compared as well.
    auto triple = [](std::string text) {
        for (int i = 0; i < 3; ++i) text = QvUtil::md5(text);
        return text;
    };
    struct Case {
        Arg uid, vid, tid, stars;
        std::string joined;
    } cases[] = {
        {"7", "8", "9", "5", "7895"},
        {"7", "8", "9", "6", "7896"},
        {"7", "", "9", "5", "795"},  // an empty value is left out and adds nothing
        {"7", "8", std::nullopt, "5", "785"},
    };
    std::set<std::string> codes;
    for (const auto& c : cases) {
        // One request is used for all cases, so sendGift() has to build its parameters anew. A vid
        // left over from the second case would fail the check in the third.
        req->sendGift(c.uid, c.vid, c.tid, c.stars, k);
        EXPECT_EQ(kit::jsonText(*req->params, "scode"), triple(c.joined + k)) << c.joined;
        // A value that is empty or absent is missing from the parameters as well as from the
        // joined text, so the code covers what is sent.
        EXPECT_EQ(req->params->contains("vid"), !kit::isMissing(c.vid)) << c.joined;
        EXPECT_EQ(req->params->contains("tid"), !kit::isMissing(c.tid)) << c.joined;
        codes.insert(kit::jsonText(*req->params, "scode"));
    }
    // All four codes must differ: changing stars from 5 to 6, or leaving out one value, gives
    // another code.
    EXPECT_EQ(codes.size(), std::size(cases));

    // The constant shared with the server is a setting of 30 printable characters.
    std::string constant = SendGiftReq::giftCodeConstant();
    ASSERT_EQ(constant.size(), 30u);
    // Spaces and control characters are refused, and so are bytes above 126, whether char is
    // signed or not.
    for (char ch : constant) EXPECT_TRUE(ch > ' ' && ch < 127) << constant;
}

TEST_F(OfflineCatalogueTest, OrderPriceGoesInWholeCentsExactly) {
    struct Case {
        Arg price;
        // No value means that total_fee must be left out, as for an empty or absent price and for
        // the 20-digit one, whose amount in cents does not fit 64 bits.
        std::optional<std::string> totalFee;
    } cases[] = {
        {"12", "1200"},  {"12.5", "1250"}, {"0.5", "50"},          {"30", "3000"},
        {"6.00", "600"}, {"0.01", "1"},    {" 7.05", "705"},       {"12.344", "1234"},
        {"12.345", "1235"}, {"", std::nullopt}, {std::nullopt, std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    auto req = make<WxPayPackage>();
    for (const auto& c : cases) {
        // The same request is filled again for each price, so a total_fee from the case before
        // must not survive into one that expects none.
        req->wxPackage("p1", "coins", "t1", c.price, "1900");
        SCOPED_TRACE(c.price.value_or("(absent)"));
        if (c.totalFee) {
            EXPECT_EQ(kit::jsonText(*req->params, "total_fee"), *c.totalFee);
        } else {
            EXPECT_FALSE(req->params->contains("total_fee"));
        }
    }
    // "product" and "attach" come together or not at all.
    req->wxPackage("", "coins", "t1", "1", "1900");
    EXPECT_FALSE(req->params->contains("product"));
    EXPECT_FALSE(req->params->contains("attach"));
}

// The device report is a JSON text carried inside one parameter, `userinfo`. The test parses it
// back, compares the values and then looks at the order of the names in the raw text.
TEST_F(OfflineCatalogueTest, DeviceReportIsJsonWithEveryValueEscaped) {
    // The third value is the city, which the report must carry as "City".
    QvLocationService::updateLocationData(31.23f, 121.47f, "上海市");
    // Holds two double quotes and a backslash. Put into the text without escaping, they would end
    // the string early and the report would not parse; the phone below does the same with one
    // quote.
    const std::string nick = "Tom \"T\" \\ x";
    const std::string phone = "138\"0";

    auto feedback = make<SendFeedBackReq>();
    feedback->sendMessage(std::string("sys"), std::string("bad"), 0, std::nullopt, nick, phone);
    // Parsing may fail, so the result is checked before it is used, and the raw text is printed if
    // it was not an object.
    auto report = kit::parseJson(kit::jsonText(*feedback->params, "userinfo"));
    ASSERT_TRUE(report && report->is_object()) << kit::jsonText(*feedback->params, "userinfo");
    EXPECT_EQ(kit::jsonText(*report, "UserNickName"), nick);
    EXPECT_EQ(kit::jsonText(*report, "Phone"), phone);
    EXPECT_EQ(kit::jsonText(*report, "NetworkType"), "unknow");  // the host cannot be reached
    EXPECT_EQ(kit::jsonText(*report, "City"), "上海市");
    EXPECT_EQ(kit::jsonText(*report, "DeviceModel"), kit::Device::model());
    // The address differs from machine to machine, so it is enough that there is one.
    EXPECT_FALSE(kit::isMissing(*report, "IPAdress"));
    // The fields in the order of the report.
    std::string text = kit::jsonText(*feedback->params, "userinfo");
    // Zero works as a start because the text opens with a brace, so the first name is found at
    // position 1 or later.
    size_t last = 0;
    for (const char* key : {"QuvelaVersion", "NetworkType", "UserNickName", "ApiVersion", "DeviceModel", "IPAdress",
                            "City", "Phone"}) {
        // The name is searched with its quotes, so that it is not found inside a longer word.
        size_t at = text.find(std::string("\"") + key + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }

    auto message = make<SendMessageReq>();
    // The last argument asks for the report. A private message sends the nickname but no phone,
    // unlike the feedback above.
    message->sendMessage(std::string("u8"), std::string("hi"), 1, std::nullopt, nick, true);
    auto plain = kit::parseJson(kit::jsonText(*message->params, "userinfo"));
    ASSERT_TRUE(plain && plain->is_object());
    EXPECT_EQ(kit::jsonText(*plain, "UserNickName"), nick);
    EXPECT_FALSE(plain->contains("Phone"));
    // The type stays a number: 1 as JSON is not equal to "1".
    EXPECT_EQ(message->params->at("pm_type"), 1);

    // The request is used a second time, now without the report. The `userinfo` from the call
    // before has to be gone, so the parameters are built from scratch.
    message->sendMessage(std::string("u8"), std::string("hi"), 0, std::nullopt, nick, false);
    EXPECT_FALSE(message->params->contains("userinfo"));
}

TEST_F(OfflineCatalogueTest, PayApiAddressCarriesTheEscapedToken) {
    // With no base address set, the request builds its own from https and the host in the
    // settings.
    QvConfigPlist::setForTesting("wxPayApiBase", nullptr);  // the https host of the pay API
    auto req = std::make_shared<WxPayGetPayIdReq>();
    // No delegate is needed, as nothing is sent: the address is complete once the request is
    // initialised.
    req->initWithAccessToken(std::string("a&b c"), {});
    // "&" becomes %26 and the space %20. Left as it was, the "&" would end access_token after "a"
    // and begin a second parameter.
    EXPECT_EQ(req->relativeURLPath,
              "https://" + QvConfigPlist::text("wxPayApiHost") + "/pay/genprepay?access_token=a%26b%20c");
    // The escaping applies to the address only; the request keeps the token as it was given.
    EXPECT_EQ(req->accessToken, "a&b c");
    // A whole base address (the stand-in on loopback) replaces it.
    QvConfigPlist::setForTesting("wxPayApiBase", "http://localhost:18080/");
    // Initialising the same request again builds the address anew from the current setting. The
    // base ends in a slash and the path starts with one, yet the result must hold just one between
    // them.
    req->initWithAccessToken(std::string("t"), {});
    EXPECT_EQ(req->relativeURLPath, "http://localhost:18080/pay/genprepay?access_token=t");
}

}  // namespace
}  // namespace reqtest
