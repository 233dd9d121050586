#pragma once
// The video settings: "高清视频" and "拍照镜像", two switches stored at once in the user's
// settings (QvConfigService), which the recording screens read.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "shell/base/BaseViewController.h"

class VideoSettingViewController : public BaseViewController,
                                   public kit::TableViewDataSource,
                                   public kit::TableViewDelegate {
public:
    std::string className() const override { return "VideoSettingViewController"; }
    void init() override { initWithNibName("VideoSettingViewController"); }

    void viewDidLoad() override;
    // Tag 0 stores the high-quality setting, tag 1 the mirrored front camera.
    void changeVideoSetting(kit::Switch* sender);

    int numberOfSectionsInTableView(kit::TableView& tableView) override { return int(titles.size()); }
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return 53; }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 12; }
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::shared_ptr<kit::TableView> tableView;
    std::vector<std::vector<std::string>> titles;
};
