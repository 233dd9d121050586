#pragma once
// Web pages made by the tests and the web page benchmark: an ordinary activity page and
// hostile ones (header only, so that a benchmark can use them without the test support
// library).

#include <string>

namespace kit::test::pages {

// An activity page as the servers send them: a title, a heading, some forty paragraphs
// of Chinese text with a few bold words and links, a list, a table and one picture at
// `imageAddress` (none when empty). About 20 KB.
inline std::string normalPage(const std::string& imageAddress = "") {
    std::string html =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>夏日活动</title>"
        "<style>p{line-height:1.6}</style><script>var x = '<p>no</p>';</script></head><body>"
        "<h1>夏日活动开始啦</h1>";
    if (!imageAddress.empty())
        html += "<p><img src=\"" + imageAddress + "\" width=\"300\" height=\"150\" alt=\"活动海报\"></p>";
    for (int i = 1; i <= 40; ++i) {
        html += "<p>第" + std::to_string(i) +
                "条:活动期间每天登录Quvela,观看并分享你喜欢的短视频,即可获得<b>金币奖励</b>。"
                "送出礼物的用户有机会登上本周的土豪榜,榜单前十名将获得限量头像框和专属徽章。"
                "详情请见<a href=\"/help?item=" +
                std::to_string(i) + "&amp;from=activity\">活动说明</a>&nbsp;&copy;Quvela</p>\n";
        if (i % 10 == 0) html += "<h2>第" + std::to_string(i / 10) + "阶段</h2>";
    }
    html += "<ul><li>每日签到</li><li>分享视频</li><li>赠送礼物</li></ul>"
            "<table><tr><td>名次</td><td>奖励</td></tr><tr><td>1</td><td>1000金币</td></tr></table>"
            "<p>最终解释权归Quvela所有。</p></body></html>";
    return html;
}

// The hostile page: `tables` unclosed <table> tags, each followed by character
// references that are broken in every way HTML allows (outside Unicode, surrogates, too
// long, without semicolons, unknown names), about 10 MB for 50,000 tables.
inline std::string badReferencesPage(int tables = 50000) {
    static const std::string refs =
        "&#x110000;&#xD800;&#99999999999999999999;&amp&lt&copy &#0;&#x80;&bogus;&#;&#x;&notit; ";
    std::string html = "<title>hostile</title>";
    html.reserve(size_t(tables) * (7 + 2 * refs.size()) + 32);
    for (int i = 0; i < tables; ++i) {
        html += "<table>";
        html += refs;
        html += refs;
    }
    return html;
}

// `depth` nested `tag` elements around one line of text.
inline std::string deepPage(int depth, const std::string& tag = "div") {
    std::string open = "<" + tag + ">";
    std::string html;
    html.reserve(size_t(depth) * open.size() + 64);
    for (int i = 0; i < depth; ++i) html += open;
    html += "最深处的文字";
    return html;
}

}  // namespace kit::test::pages
