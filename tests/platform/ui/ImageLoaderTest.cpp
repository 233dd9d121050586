#include "platform/ui/ImageLoader.h"

#include <gtest/gtest.h>

#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestImages.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

using test::CannedReply;
using test::pngBytes;

class ImageLoaderTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        view = ImageView::make();
    }

    test::FixtureServer server;
    ImageViewPtr view;
    Image placeholder = Image::solid(Color::gray(), {10, 10});
};

TEST_F(ImageLoaderTest, PlaceholderFirstThenTheLoadedPicture) {
    server.reply("GET", "/avatar.png", CannedReply::text(pngBytes(2, 1, 255, 0, 0), "image/png").after(0.1));
    int calls = 0;
    bool okSeen = false;
    setImageWithURL(view, server.url("/avatar.png"), placeholder, [&](const Image&, bool ok) {
        ++calls;
        okSeen = ok;
    });
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(view->imageAddress, server.url("/avatar.png"));
    ASSERT_TRUE(test::runMainUntil([&] { return calls > 0; }));
    EXPECT_TRUE(okSeen);
    EXPECT_EQ(view->image().size(), Size(2, 1));
    auto bitmap = view->image().bitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixels[0], 0xFFFF0000u);

    // Another view of the same picture gets it from memory, at once.
    auto other = ImageView::make();
    setImageWithURL(other, server.url("/avatar.png"), placeholder);
    EXPECT_EQ(other->image().size(), Size(2, 1));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ImageLoaderTest, AReusedViewShowsItsNewPictureNeverTheOldOne) {
    server.reply("GET", "/old.png", CannedReply::text(pngBytes(4, 4, 0, 0, 255), "image/png").after(0.3));
    server.reply("GET", "/new.png", CannedReply::text(pngBytes(2, 1, 0, 255, 0), "image/png"));
    int oldCalls = 0, newCalls = 0;
    setImageWithURL(view, server.url("/old.png"), placeholder, [&](const Image&, bool) { ++oldCalls; });
    ASSERT_TRUE(test::runMainUntil([&] { return server.requestCount() >= 1; }));
    setImageWithURL(view, server.url("/new.png"), placeholder, [&](const Image&, bool) { ++newCalls; });
    ASSERT_TRUE(test::runMainUntil([&] { return newCalls > 0; }));
    ASSERT_TRUE(test::runMainUntilQuiescent());  // the old picture, if still loading, came back
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(view->image().size(), Size(2, 1));
    EXPECT_EQ(view->imageAddress, server.url("/new.png"));
}

TEST_F(ImageLoaderTest, FailuresKeepThePlaceholder) {
    server.reply("GET", "/missing.png", CannedReply::text("not here", "text/plain", 404));
    struct Case {
        const char* name;
        std::string address;
    } cases[] = {{"not found", server.url("/missing.png")},
                 {"not a picture", server.url("/none")},
                 {"not http", "ftp://127.0.0.1/a.png"},
                 {"empty", ""}};
    for (const auto& c : cases) {
        int calls = 0;
        bool ok = true;
        setImageWithURL(view, c.address, placeholder, [&](const Image&, bool success) {
            ++calls;
            ok = success;
        });
        ASSERT_TRUE(test::runMainUntil([&] { return calls > 0; })) << c.name;
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(view->image(), placeholder) << c.name;
    }
}

}  // namespace
}  // namespace kit
