// The recording kit's own rules that need no camera: the writer settings of the
// configurations, the weak target, the filter model, its animations and the filter
// file with its refusals.

#include <gtest/gtest.h>

#include "capture/kit/KtFilter.h"
#include "capture/kit/KtMediaConfiguration.h"
#include "capture/kit/KtRecorderTools.h"
#include "platform/filters/ColorCube.h"
#include "platform/foundation/Plist.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestImages.h"

using namespace kit;
using namespace kit::media;
using Json = nlohmann::json;

namespace {

// Table-driven and single-scenario checks over plain model objects, each case building its own
// configurations, filters or animations; the fixture adds nothing to its base. Table rows carry a
// name or time that is printed on failure, so a broken row can be found inside its loop. The
// configuration and tool checks compare computed settings with expected numbers. The filter checks
// build trees in memory, feed them synthetic images, then send them through a file or raw bytes
// and compare what comes back.
class KtModelTest : public kit::test::TestEnv {};

// ---- configurations --------------------------------------------------------------------------

TEST_F(KtModelTest, VideoSettingsFollowPresetsSizesAndOptions) {
    // `size` is what the configuration is given and `input` is the source's size passed to the
    // call; the remaining fields are the expected result. A size of {0, 0} means none was set.
    struct Case {
        const char* name;
        std::optional<std::string> preset;
        Size size;
        Size input;
        int width, height;
        int64_t bitrate;
    };
    // A preset scales the input down with its aspect ratio kept and never enlarges it: 1920 x 1080
    // under "LowQuality" gives 640 x 360, while 480 x 360 is already narrower than 640 and stays.
    // Preset names are case-sensitive, so "lowquality" leaves the explicit size and the default
    // 2'000'000 in force.
    const Case cases[] = {
        {"defaults: the input size", std::nullopt, {0, 0}, {640, 480}, 640, 480, 2'000'000},
        {"explicit size", std::nullopt, {320, 240}, {640, 480}, 320, 240, 2'000'000},
        {"low on 1080p", "LowQuality", {0, 0}, {1920, 1080}, 640, 360, 500'000},
        {"low on a narrow input keeps it", "LowQuality", {0, 0}, {480, 360}, 480, 360, 500'000},
        {"a preset ignores the size", "MediumQuality", {100, 100}, {1920, 1080}, 1280, 720, 1'000'000},
        {"highest", "HighestQuality", {0, 0}, {3840, 2160}, 1920, 1080, 6'000'000},
        {"another text changes nothing", "lowquality", {320, 240}, {1920, 1080}, 320, 240, 2'000'000},
    };
    for (const Case& c : cases) {
        KtVideoConfiguration v;
        v.preset = c.preset;
        v.size = c.size;
        VideoSettings s = v.createAssetWriterOptionsWithVideoSize(c.input);
        EXPECT_EQ(s.width, c.width) << c.name;
        EXPECT_EQ(s.height, c.height) << c.name;
        EXPECT_EQ(s.averageBitRate, c.bitrate) << c.name;
        // These three expectations are the same for every row: a preset moves only the dimensions
        // and the bit rate.
        EXPECT_FALSE(s.allowFrameReordering) << c.name;
        EXPECT_EQ(s.expectedSourceFrameRate, 30) << c.name;
        EXPECT_EQ(s.maxKeyFrameInterval, 0) << c.name;
    }
    // The table expects an interval of 0 when the flag is unset; with it the interval is 1, which
    // makes every frame a key frame. The profile text is split at the "@", its level read as a
    // whole number, 4.1 becoming 41.
    KtVideoConfiguration keyFrames;
    keyFrames.shouldKeepOnlyKeyFrames = true;
    keyFrames.profileLevel = "high@4.1";
    VideoSettings k = keyFrames.createAssetWriterOptionsWithVideoSize({640, 480});
    EXPECT_EQ(k.maxKeyFrameInterval, 1);
    EXPECT_EQ(k.profile, VideoProfile::High);
    EXPECT_EQ(k.level, 41);

    // Ready-made options outrank the preset. "LowQuality" on this input would otherwise give 640
    // wide at 500'000, as the table above shows, so 12 and 5 can only come from `given`.
    KtVideoConfiguration withOptions;
    withOptions.preset = "LowQuality";
    VideoSettings given;
    given.width = 12;
    given.height = 34;
    given.averageBitRate = 5;
    withOptions.options = given;
    VideoSettings o = withOptions.createAssetWriterOptionsWithVideoSize({1920, 1080});
    EXPECT_EQ(o.width, 12);
    EXPECT_EQ(o.averageBitRate, 5);

    // The square takes the shorter side of the input: 640 x 480 becomes 480 x 480.
    KtVideoConfiguration square;
    square.sizeAsSquare = true;
    VideoSettings q = square.createAssetWriterOptionsWithVideoSize({640, 480});
    EXPECT_EQ(q.width, 480);
    EXPECT_EQ(q.height, 480);
}

TEST_F(KtModelTest, AudioSettingsFollowPresetsAndTheBuffer) {
    // A `channelsCount` or `sampleRate` of 0 means not set, which lets the preset, the buffer or
    // the default decide.
    struct Case {
        const char* name;
        std::optional<std::string> preset;
        int channelsCount, sampleRate;
        bool withBuffer;
        int channels, rate;
        int64_t bitrate;
    };
    const Case cases[] = {
        {"defaults", std::nullopt, 0, 0, false, 2, 44100, 128'000},
        {"low", "LowQuality", 0, 0, false, 1, 44100, 64'000},
        {"highest keeps channels", "HighestQuality", 0, 0, false, 2, 44100, 320'000},
        {"the buffer fills zeros", std::nullopt, 0, 0, true, 1, 48000, 128'000},
        {"given values win over the buffer", std::nullopt, 2, 22050, true, 2, 22050, 128'000},
    };
    // 64 bytes hold 16 frames of one 4-byte float channel. Mono at 48000 differs from the defaults
    // of 2 and 44100, so a row shows whether the buffer was really consulted.
    auto buffer = SampleBuffer::makeAudio(std::vector<uint8_t>(4 * 16), 16, 1, 48000, SampleFormat::Float32,
                                          MediaTime::zero());
    for (const Case& c : cases) {
        KtAudioConfiguration a;
        a.preset = c.preset;
        a.channelsCount = c.channelsCount;
        a.sampleRate = c.sampleRate;
        // Without a buffer the call gets null and must still produce complete settings.
        AudioSettings s = a.createAssetWriterOptionsUsingSampleBuffer(c.withBuffer ? buffer.get() : nullptr);
        EXPECT_EQ(s.channels, c.channels) << c.name;
        EXPECT_EQ(s.sampleRate, c.rate) << c.name;
        EXPECT_EQ(s.bitRate, c.bitrate) << c.name;
    }
}

TEST_F(KtModelTest, EnabledNotifiesRealChangesAndPhotoOptionsEveryAssignment) {
    KtVideoConfiguration v;
    int heard = 0;
    auto token = v.enabled.observe([&](const bool&) { ++heard; });
    // `enabled` starts out true, so this assignment changes nothing and no observer runs; the
    // switch to false below is the first real change.
    v.enabled = true;
    EXPECT_EQ(heard, 0);
    v.enabled = false;
    EXPECT_EQ(heard, 1);

    KtPhotoConfiguration p;
    int options = 0;
    auto t2 = p.options.observe([&](const auto&) { ++options; });
    // The second assignment surely equals the value already held, yet it is counted too: observers
    // of `options` must expect calls without a difference.
    p.options = std::nullopt;
    p.options = std::nullopt;
    EXPECT_EQ(options, 2);
    // With no options set, the output settings fall back to the JPEG codec.
    EXPECT_EQ(p.createOutputSettings(), (nlohmann::json{{"codec", "jpeg"}}));
}

TEST_F(KtModelTest, TheWeakTargetSendsOnlyWhileTheTargetLives) {
    auto target = std::make_shared<Object>();
    int sent = 0;
    // The weak object must not keep `target` alive; if it did, the reset below would not end the
    // sending and the later calls would still return true.
    auto weak = KtWeakSelectorTarget::initWithTarget(target, [&](Object&, const std::any&) { ++sent; });
    // Taken while the target lives and called again after its end, so the handle has to look for
    // the target on each call rather than once when it is made.
    auto handle = weak->handleSelector();
    EXPECT_TRUE(handle(1));
    target.reset();
    EXPECT_FALSE(handle(1));
    EXPECT_FALSE(weak->sendMessageToTarget(1));
    // Only the first call reached the callback; both calls after the reset returned false without
    // running it.
    EXPECT_EQ(sent, 1);
}

TEST_F(KtModelTest, DeviceFormatsAndTheMetadataDate) {
    // A 1280 x 720 format with a single frame rate range of 2 to 30. The upper bound belongs to
    // the range, so 30 fits and 60 does not.
    CaptureFormat f{1280, 720, {{2, 30}}, 4, ""};
    EXPECT_TRUE(KtRecorderTools::formatInRange(f, 15));
    EXPECT_TRUE(KtRecorderTools::formatInRange(f, 30));
    EXPECT_FALSE(KtRecorderTools::formatInRange(f, 60));
    // The rate of 30 fits here; the format is refused because 1280 x 720 does not reach 1920 x
    // 1080.
    EXPECT_FALSE(KtRecorderTools::formatInRangeFrameRateDimensions(f, 30, 1920, 1080));
    // The answer is the upper end of a range that contains the wanted rate, not the highest the
    // format offers. 24 lies in both ranges and gives 30, 40 lies only in 1 to 60 and gives 60,
    // and 120 lies in neither and gives 0.
    CaptureFormat two{1280, 720, {{1, 30}, {1, 60}}, 4, ""};
    EXPECT_EQ(KtRecorderTools::maxFrameRateForFormat(two, 24), 30);
    EXPECT_EQ(KtRecorderTools::maxFrameRateForFormat(two, 40), 60);
    EXPECT_EQ(KtRecorderTools::maxFrameRateForFormat(two, 120), 0);

    // The date is written in the local time zone, so the zone has to be fixed before the
    // conversion: 06:05:09 UTC plus 8 hours is 14:05:09+08:00.
    kit::test::setTimeZone("Asia/Shanghai");
    // 2016-03-01 06:05:09 UTC.
    EXPECT_EQ(NSDate_KtRecorderTools::toISO8601(1456812309), "2016-03-01T14:05:09+08:00");
    auto items = KtRecorderTools::assetWriterMetadata();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].key, MetadataKey::kCreationDate);
}

// ---- animations and the filter model --------------------------------------------------------------

TEST_F(KtModelTest, AnimationValuesAtTheWindowsEdges) {
    // Values run from 0 to 10, starting at time 1 and lasting 2, so the window is 1 to 3.
    auto a = KtFilterAnimation::filterAnimationForParameterKey("inputAngle", 0.0, 10.0, 1.0, 2.0);
    struct Case {
        double t;
        bool has;
        double value;
    };
    // Both edges belong to the window. Between them the value is linear: at 2.0 half the duration
    // has passed, (2 - 1) / 2, giving 5. The 0 in rows without a value is a filler that is not
    // compared.
    const Case cases[] = {{0.999, false, 0}, {1.0, true, 0}, {2.0, true, 5}, {3.0, true, 10}, {3.0001, false, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(a->hasValueAtTime(c.t), c.has) << c.t;
        if (c.has) {
            EXPECT_DOUBLE_EQ(a->valueAtTime(c.t), c.value) << c.t;
        }
    }
    // Duration 0: the end value from its start time on (no division by zero).
    auto jump = KtFilterAnimation::filterAnimationForParameterKey("k", 1.0, 7.0, 2.0, 0.0);
    EXPECT_TRUE(jump->hasValueAtTime(2.0));
    EXPECT_DOUBLE_EQ(jump->valueAtTime(2.0), 7.0);
    try {
        // A default-made `Value` holds no number, and the factory must throw at once instead of
        // leaving the failure to a later `valueAtTime`.
        KtFilterAnimation::filterAnimationForParameterKey("k", filters::Value{}, 1.0, 0, 1);
        FAIL() << "a non-number was taken";
    } catch (const KtException& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
        EXPECT_STREQ(e.reason(), "Only values as NSNumber's are currently supported");
    }
}

filters::ImagePtr solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    auto img = std::make_shared<filters::RgbaImage>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->setPixel(x, y, r, g, b);
    return img;
}

TEST_F(KtModelTest, EmptyAndDisabledFiltersGiveTheirInput) {
    auto input = solid(8, 8, 200, 100, 50);
    auto empty = KtFilter::emptyFilter();
    EXPECT_TRUE(empty->isEmpty());
    // Compares the image pointers, not the pixels: an empty filter hands back the very object it
    // was given, without a copy.
    EXPECT_EQ(empty->imageByProcessingImage(input, 0), input);
    auto group = KtFilter::emptyFilter();
    group->addSubFilter(KtFilter::emptyFilter());
    group->addSubFilter(KtFilter::emptyFilter());
    // Emptiness looks through the children: a group of filters that are all empty counts as empty
    // itself.
    EXPECT_TRUE(group->isEmpty());
    EXPECT_EQ(group->imageByProcessingImage(input, 0), input);

    auto noir = KtFilter::filterWithCIFilterName("CIPhotoEffectNoir");
    ASSERT_TRUE(noir);
    auto disabled = KtFilter::emptyFilter();
    disabled->addSubFilter(noir);
    // Shows that the group has work to do, so the unchanged image below is owed to `enabled`
    // alone.
    EXPECT_FALSE(disabled->isEmpty());
    disabled->enabled = false;
    EXPECT_EQ(disabled->imageByProcessingImage(input, 0), input);
    EXPECT_FALSE(KtFilter::filterWithCIFilterName("CINoSuchFilter"));
}

// A tile image of the identity cube: `columns` x `rows` tiles of n x n.
std::string identityTiles(int n, int columns, int rows) {
    std::vector<uint8_t> rgba;
    int w = n * columns, h = n * rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Tiles are numbered left to right, then top to bottom. Red grows with x inside a
            // tile, green with y, and blue with the tile number: at n = 8 and 8 columns, pixel
            // (17, 3) lies in tile 2 and has levels 1, 3 and 2.
            int tile = (y / n) * columns + x / n;
            // Spreads 0 to n - 1 over 0 to 255, rounded to the nearest: for n = 8, step 2 gives
            // (510 + 3) / 7 = 73. The test for n > 1 avoids dividing by zero.
            auto level = [&](int i) { return uint8_t(n > 1 ? (i * 255 + (n - 1) / 2) / (n - 1) : 0); };
            // Blue wraps by `tile % n`, so a grid with more than n tiles still makes a valid
            // picture, which the refused 64 x 64 case relies on.
            rgba.insert(rgba.end(), {level(x % n), level(y % n), level(tile % n), 255});
        }
    return kit::test::pngBytes(w, h, rgba);
}

TEST_F(KtModelTest, TheCubeImageMustFitItsDimension) {
    auto cube = KtFilter::filterWithCIFilterName("CIColorCube");
    ASSERT_TRUE(cube);
    // Set before the image, because the image is judged against the dimension in force.
    cube->setParameterValue(8.0, "inputCubeDimension");
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"64 x 8 at 8: columns 8, rows 1", identityTiles(8, 8, 1), true},
        {"64 x 64 at 8: 64 tiles, not 8", identityTiles(8, 8, 8), false},
        {"four bytes with the PNG signature", std::string("\x89PNG", 4), false},
        {"not an image", std::string("hello, world"), false},
    };
    // All rows use the same `cube`, so a refusal must also clear what the accepted first row left
    // behind.
    for (const Case& c : cases) {
        cube->setParameterValue(std::make_shared<const std::string>(c.bytes), "inputCubeData");
        auto handed = std::get_if<filters::Data>(&cube->CIFilter()->value("inputCubeData"));
        // The filter receives the converted table, not the PNG: 8 x 8 x 8 entries of 16 bytes,
        // four floats each, make 8192 bytes. The inner pointer may be null and is tested before
        // its size is read.
        EXPECT_EQ(handed && *handed && (*handed)->size() == 8u * 8 * 8 * 16, c.accepted) << c.name;
        // The model keeps the image as given, apart from the converted table; a refused image is
        // not kept either.
        filters::Value kept = cube->parameterValueForKey("inputCubeData");
        EXPECT_EQ(std::holds_alternative<filters::Data>(kept), c.accepted)
            << c.name;
    }
    // A new dimension rebuilds the cube from the kept image (64 x 8 no longer fits 4).
    cube->setParameterValue(std::make_shared<const std::string>(identityTiles(8, 8, 1)), "inputCubeData");
    // At 4 per side the same 64 x 8 picture splits into 16 columns and 2 rows, 32 tiles where 4
    // are needed, so the filter is left without a table.
    cube->setParameterValue(4.0, "inputCubeDimension");
    auto handed = std::get_if<filters::Data>(&cube->CIFilter()->value("inputCubeData"));
    EXPECT_FALSE(handed && *handed);
}

// ---- filter files ---------------------------------------------------------------------------------

TEST_F(KtModelTest, AFilterFileReadsBackWhatWasWritten) {
    auto root = KtFilter::emptyFilter();
    root->name = "Root";
    auto cube = KtFilter::filterWithCIFilterName("CIColorCube");
    cube->setParameterValue(8.0, "inputCubeDimension");
    std::string tiles = identityTiles(8, 8, 1);
    cube->setParameterValue(std::make_shared<const std::string>(tiles), "inputCubeData");
    cube->name = "Cube";
    // Start and end values are equal, so the animation leaves the dimension at 8; its times of 0.5
    // and 1.5 differ so that a swap on reading would show.
    cube->addAnimationForParameterKey("inputCubeDimension", 8.0, 8.0, 0.5, 1.5);
    auto inner = KtFilter::emptyFilter();
    inner->addSubFilter(KtFilter::filterWithAffineTransform({-1, 0, 0, 1, 64, 0}));
    // Disabled while the root stays enabled, so reading back has to restore each filter's own
    // flag.
    inner->enabled = false;
    root->addSubFilter(cube);
    root->addSubFilter(inner);

    std::string path = (home_ / "look.cisf").string();
    KtError error;
    ASSERT_TRUE(root->writeToFile(path, &error)) << error.localizedDescription;
    auto back = KtFilter::filterWithContentsOfURL(path, &error);
    ASSERT_TRUE(back) << error.localizedDescription;
    EXPECT_EQ(back->name, "Root");
    EXPECT_TRUE(back->enabled);
    // Stops the case before the indexing below would run past a shorter list; the children are
    // expected in the order they were added.
    ASSERT_EQ(back->subFilters().size(), 2u);
    const auto& c = back->subFilters()[0];
    EXPECT_EQ(c->name, "Cube");
    ASSERT_EQ(c->animations().size(), 1u);
    EXPECT_DOUBLE_EQ(c->animations()[0]->startTime(), 0.5);
    EXPECT_DOUBLE_EQ(c->animations()[0]->duration(), 1.5);
    // Held in a named variable because `get_if` returns a pointer into it, which must stay valid
    // for the checks that follow.
    filters::Value storedValue = c->parameterValueForKey("inputCubeData");
    auto stored = std::get_if<filters::Data>(&storedValue);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, tiles);
    // The table the filter works with must be rebuilt on reading as well. The two tables are
    // separate objects, so their contents are compared.
    auto readCube = std::get_if<filters::Data>(&c->CIFilter()->value("inputCubeData"));
    auto madeCube = std::get_if<filters::Data>(&cube->CIFilter()->value("inputCubeData"));
    ASSERT_TRUE(readCube && *readCube && madeCube && *madeCube);
    EXPECT_TRUE(**readCube == **madeCube);
    const auto& i = back->subFilters()[1];
    EXPECT_FALSE(i->enabled);
    ASSERT_EQ(i->subFilters().size(), 1u);
    EXPECT_EQ(i->subFilters()[0]->CIFilter()->value("inputTransform"),
              (filters::Value{filters::Vector{{-1, 0, 0, 1, 64, 0}}}));
}

TEST_F(KtModelTest, FilterFilesOutsideTheFormatAreRefused) {
    // Starts from an acceptable root record and lays `extra` over it, so each row differs from a
    // readable file only in what it adds.
    auto record = [](Json extra) {
        Json r = {{"$class", "KtFilter"}, {"Enabled", true}};
        for (auto& [k, v] : extra.items()) r[k] = v;
        return plist::write(r, plist::Format::Binary);
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* domain;
    };
    Json unknownName = {{"CoreImageFilter", {{"FilterName", "CIShellCommand"}}}};
    // 65 is one above the largest dimension the format takes.
    Json bigCube = {{"CoreImageFilter", {{"FilterName", "CIColorCube"}, {"Parameters", {{"inputCubeDimension", 65}}}}}};
    Json badAnimation = {{"Animations", Json::array({{{"$class", "KtFilterAnimation"},
                                                      {"Key", "k"},
                                                      {"StartValue", "one"},
                                                      {"EndValue", 1},
                                                      {"StartTime", 0},
                                                      {"Duration", 1}}})}};
    // Written without `record`, since the root class itself is what differs; this is the one row
    // reported under `KtFilterDomain`.
    Json otherClass = {{"$class", "NSURL"}};
    const Case cases[] = {
        {"not a property list", "garbage", KtFilterGroupDomain},
        {"an unknown filter name", record(unknownName), KtFilterGroupDomain},
        {"a cube above 64 per side", record(bigCube), KtFilterGroupDomain},
        {"an animation of a text", record(badAnimation), KtFilterGroupDomain},
        {"another root class", plist::write(otherClass, plist::Format::Binary), KtFilterDomain},
        {"an unknown key", record({{"Script", "rm -rf"}}), KtFilterGroupDomain},
    };
    for (const Case& c : cases) {
        // A fresh error for each row, so that a domain or code left by an earlier refusal cannot
        // satisfy a later one.
        KtError error;
        EXPECT_FALSE(KtFilter::filterWithData(c.bytes, &error)) << c.name;
        EXPECT_EQ(error.domain, c.domain) << c.name;
        EXPECT_EQ(error.code, 200) << c.name;
    }
    KtError error;
    EXPECT_FALSE(KtFilter::filterWithContentsOfURL((home_ / "missing.cisf").string(), &error));
    // Without "Enabled" a record reads as disabled; without "Name" it takes the filter's.
    auto bare = KtFilter::filterWithData(
        plist::write(Json{{"$class", "KtFilter"}, {"CoreImageFilter", {{"FilterName", "CIPhotoEffectNoir"}}}},
                     plist::Format::Binary));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->enabled);
    EXPECT_EQ(bare->name, "CIPhotoEffectNoir");
}

}  // namespace
