#pragma once
// A label with links: ranges drawn in the link style that report a tap to the delegate
// (the address may be empty).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"

namespace kit {

class AttributedLabel;

class AttributedLabelDelegate {
public:
    virtual ~AttributedLabelDelegate() = default;
    virtual void didSelectLinkWithURL(AttributedLabel& label, const std::string& url) {}
};

class AttributedLabel : public Label {
public:
    struct Link {
        TextRange range;  // UTF-16
        std::string url;
    };

    AttributedLabel();
    std::string className() const override { return "AttributedLabel"; }
    static std::shared_ptr<AttributedLabel> make(const std::string& text = "", const Font& font = Font::system(17));

    void addLinkToURL(const std::string& url, TextRange range);
    const std::vector<Link>& links() const { return links_; }
    // Applied over each link (default: the tint colour, underlined).
    TextAttributes linkAttributes;
    std::weak_ptr<AttributedLabelDelegate> delegate;

    // The link under `point` (own coordinates), measured along the first line.
    std::optional<Link> linkAtPoint(Point point) const;

    AttributedString effectiveText() const override;
    void touchesBegan(const Touches& touches, const Event& event) override {}
    void touchesEnded(const Touches& touches, const Event& event) override;

private:
    std::vector<Link> links_;
};

}  // namespace kit
