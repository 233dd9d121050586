#include "platform/foundation/LazyLibrary.h"

#include <gtest/gtest.h>

#include "platform/foundation/SdlLibrary.h"

namespace kit {
namespace {

using Cosine = double (*)(double);

// The C library's maths, which every process has.
constexpr char kMaths[] = "libm.so.6";

// What load() says for a file or a table it cannot fill, and that a later load under the
// right name succeeds and fills the table.
TEST(LazyLibraryTest, AFailureNamesTheLibraryAndTheRightFileWorksAgain) {
    struct Case {
        const char* file;
        const char* function;
        const char* says;  // "" when it loads
    } cases[] = {
        {kMaths, "cos", ""},
        {"libm-missing.so.6", "cos", "cannot load libm (libm-missing.so.6): "},
        {kMaths, "no_such_function", "cannot load libm (libm.so.6): it has no no_such_function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.function);
        Cosine cosine = nullptr;
        LazyLibrary library("libm", c.file, {{c.function, &cosine}});
        const std::string why = library.load();
        if (*c.says == 0) {
            EXPECT_EQ(why, "");
            EXPECT_TRUE(library.isLoaded());
            ASSERT_NE(cosine, nullptr);
            EXPECT_DOUBLE_EQ(cosine(0), 1.0);
        } else {
            EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
            EXPECT_FALSE(library.isLoaded());
            EXPECT_EQ(cosine, nullptr);  // the table is left as it was
        }
    }
}

// A file named in place of a loaded library counts as missing at the next load, as in a
// process started with that name; the first file given back loads again.
TEST(LazyLibraryTest, ARenamedLibraryIsMissingUntilItsFileIsGivenBack) {
    Cosine cosine = nullptr;
    LazyLibrary library("libm", kMaths, {{"cos", &cosine}});
    ASSERT_EQ(library.load(), "");
    library.setFile("libm-missing.so.6");
    EXPECT_FALSE(library.isLoaded());
    EXPECT_NE(library.load().find("cannot load libm (libm-missing.so.6)"), std::string::npos);
    library.setFile(kMaths);
    EXPECT_TRUE(library.isLoaded());
    EXPECT_EQ(library.load(), "");
    EXPECT_EQ(library.file(), kMaths);
    EXPECT_DOUBLE_EQ(cosine(0), 1.0);
}

// SDL2's file is the soname the kit was built against; a wrong one fails by name, and the
// right one loads again.
TEST(LazyLibraryTest, SdlOpensTheLibraryItWasBuiltAgainst) {
    const std::string right = sdlLibraryFile();
    EXPECT_EQ(right.rfind("libSDL2", 0), 0u) << right;
    setSdlLibraryFile("libSDL2-missing.so.0");
    const std::string why = loadSdlLibrary();
    EXPECT_FALSE(isSdlLibraryLoaded());
    setSdlLibraryFile(right);
    EXPECT_EQ(why.rfind("cannot load libSDL2 (libSDL2-missing.so.0): ", 0), 0u) << why;
    EXPECT_EQ(loadSdlLibrary(), "");
    EXPECT_TRUE(isSdlLibraryLoaded());
}

}  // namespace
}  // namespace kit
