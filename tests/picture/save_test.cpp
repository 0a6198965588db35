// Replacing a file keeps what it was: its mode and owner, a link stays a
// link, a read-only file is refused, long names work, and nothing is left
// beside it; through the unnamed temporary file and the named fallback.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "tests/support/support.h"

namespace {

// readdir gives names in no fixed order, so the tests compare the whole list only where a single
// name is expected and otherwise just count. A folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// stat follows links, so a link reports its target's mode. The file type bits are still in the
// result, which is why callers mask with 07777; a failed stat gives 0, a mode no test here
// expects.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class PictureSave : public ::testing::TestWithParam<bool> {  // true: the named fallback
protected:
    testing_support::CTempDir dir;
    BitmapPtr picture;

    void SetUp() override {
        // Allegro has to be set up before the bitmap is created and its colour made.
        testing_support::initAllegroHeadless();
        if (GetParam())
            setenv("PELZO_NAMED_TEMP", "1", 1);
        // The width of 5 is what the tests look for after loading a file back. create_bitmap_ex
        // leaves the pixels undefined, so the bitmap is cleared to one known colour.
        picture.reset(create_bitmap_ex(32, 5, 4));
        clear_to_color(picture.get(), makecol32(10, 128, 200));
    }
    // The environment belongs to the whole process: without this the setting would carry over into
    // later tests that ask for the unnamed file.
    void TearDown() override { unsetenv("PELZO_NAMED_TEMP"); }

    // Gives back only the reason, so a table of cases need not repeat paths. On the way it checks
    // that the exception names the path it was given and that its message is the quoted path, a
    // colon and the reason.
    std::string errorOf(const std::string& path) {
        try {
            savePicture(path, picture.get());
        } catch (const SPictureError& e) {
            EXPECT_EQ(e.subject(), path);
            EXPECT_EQ(std::string(e.what()), "'" + path + "': " + e.reason());
            return e.reason();
        }
        return "";
    }
};

}  // namespace

TEST_P(PictureSave, KeepsTheModeOfTheFileItReplaces) {
    for (const char* ext : {"bmp", "png", "jpg", "pcx", "tga", "lbm"}) {
        // The replaced file's mode, and what the picture gets of it: never
        // setuid or setgid, as cp and install give it.
        const struct {
            mode_t before, after;
        } modes[] = {{0600, 0600},  {0640, 0640},  {0604, 0604},  {0660, 0660},
                     {04755, 0755}, {02750, 0750}, {06775, 0775}, {01666, 01666}};
        for (const auto& mode : modes) {
            const std::string path = dir.file(std::string("m.") + ext);
            // The old content is no picture, so a load that finds 5 columns shows that it was
            // replaced. The mode is then set with chmod, because the umask would cut a mode given
            // at creation.
            testing_support::writeFile(path, "older");
            ASSERT_EQ(chmod(path.c_str(), mode.before), 0);
            savePicture(path, picture.get());
            EXPECT_EQ(modeOf(path) & 07777, mode.after) << ext << " " << std::oct << mode.before;
            EXPECT_EQ(loadPicture(path)->w, 5) << ext;
            // Each round starts without the file, and the check at the end of the test can expect
            // new.bmp alone.
            std::remove(path.c_str());
        }
    }
    // A new file: what the umask leaves of 0666.
    const mode_t mask = umask(027);
    savePicture(dir.file("new.bmp"), picture.get());
    // The umask holds for the whole process, so it goes back before anything else is created. 0666
    // without the bits of 027 is 0640.
    umask(mask);
    EXPECT_EQ(modeOf(dir.file("new.bmp")) & 07777, mode_t(0640));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"new.bmp"}) << "nothing beside it";
}

TEST_P(PictureSave, KeepsTheOwnerWhereAllowed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another owner";
    const std::string path = dir.file("owned.png");
    testing_support::writeFile(path, "older");
    // The kernel takes bare numbers, so neither id needs an account on the machine.
    ASSERT_EQ(chown(path.c_str(), 12345, 23456), 0);
    savePicture(path, picture.get());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_t(12345));
    EXPECT_EQ(st.st_gid, gid_t(23456));
}

TEST_P(PictureSave, WritesThroughALinkToItsTarget) {
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    const std::string target = dir.file("real/picture.png");
    testing_support::writeFile(target, "older");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    // The order matters: twice.png points at absolute.png, made in the first round, and so reaches
    // the target in two steps. The relative text is resolved from the link's own folder, not from
    // the working directory.
    struct Case {
        const char* link;
        std::string to;
    } cases[] = {{"absolute.png", target}, {"relative.png", "real/picture.png"}, {"twice.png", "absolute.png"}};
    for (const Case& c : cases) {
        const std::string link = dir.file(c.link);
        ASSERT_EQ(symlink(c.to.c_str(), link.c_str()), 0);
        savePicture(link, picture.get());
        struct stat st;
        // lstat looks at the link itself; stat would follow it and report a regular file even with
        // the link intact.
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link << " is still a link";
        EXPECT_EQ(loadPicture(target)->w, 5) << c.link;
        EXPECT_EQ(modeOf(target) & 07777, mode_t(0600)) << c.link;
    }
    // A link to nothing yet: the file appears where it points.
    ASSERT_EQ(symlink("real/later.bmp", dir.file("dangling.bmp").c_str()), 0);
    savePicture(dir.file("dangling.bmp"), picture.get());
    EXPECT_EQ(loadPicture(dir.file("real/later.bmp"))->w, 5);
    EXPECT_EQ(namesIn(dir.file("real")).size(), 2u) << "nothing beside the targets";
}

TEST_P(PictureSave, RefusesWhatItMustNotReplace) {
    ASSERT_EQ(mkdir(dir.file("folder.png").c_str(), 0755), 0);
    const std::string readOnly = dir.file("read-only.png");
    testing_support::writeFile(readOnly, "older");
    // There is no exception for root, so the refusal is expected there too, although the kernel
    // would let root write to a file of mode 0444.
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("device.png").c_str()), 0);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {readOnly, "is read-only; nothing written"},
        {dir.file("folder.png"), "is a folder"},
        {dir.file("device.png"), "is not a regular file"},
        {dir.file("missing/x.png"), "No such file or directory"},
        {dir.file("out.gif"), "unknown picture format (use PCX;BMP;TGA;LBM;PNG;JPG;JPEG;TIF;TIFF;WEBP)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.path), c.reason) << c.path;
    EXPECT_EQ(testing_support::readFile(readOnly), "older");
    // The three are folder.png, read-only.png and device.png; the missing folder and the unknown
    // format must add nothing.
    EXPECT_EQ(namesIn(dir.path()).size(), 3u) << "nothing left beside them";
}

TEST_P(PictureSave, NamesUpToTheLimitWork) {
    // 255 bytes with the extension: no temporary suffix may push it past.
    const std::string name = std::string(251, 'n') + ".png";
    const std::string path = dir.file(name);
    testing_support::writeFile(path, "older");
    savePicture(path, picture.get());
    EXPECT_EQ(loadPicture(path)->w, 5);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
}

TEST_P(PictureSave, AFolderTooDeepForTheTemporaryNameIsRefusedCleanly) {
    // The target itself fits; the name beside it would not.
    std::string folder = dir.path();
    // One name may hold at most 255 bytes, so the depth is built in steps of 201. From a start of
    // 20 characters, 20 steps give 4040, and a last name of 39 with its slash gives exactly 4080.
    while (folder.size() + 201 <= 4080) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    folder += "/" + std::string(4080 - folder.size() - 1, 'e');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // That makes 4086 characters. Linux takes paths of up to 4095, so a name beside the target has
    // room for only 9 more than x.png.
    const std::string path = folder + "/x.png";
    testing_support::writeFile(path, "older");
    EXPECT_EQ(errorOf(path), "File name too long");
    EXPECT_EQ(testing_support::readFile(path), "older");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"x.png"});
}

TEST_P(PictureSave, EmptyPicturesAreRefused) {
    for (const auto& size : {std::pair<int, int>{0, 0}, {0, 3}, {3, 0}}) {
        BitmapPtr empty(create_bitmap_ex(32, size.first, size.second));
        if (!empty)
            continue;  // Allegro may refuse it itself
        for (const char* ext : {"bmp", "png", "jpg", "pcx", "tga", "lbm"}) {
            const std::string path = dir.file(std::string("e.") + ext);
            EXPECT_THROW(savePicture(path, empty.get()), SPictureError) << ext;
            EXPECT_FALSE(testing_support::fileExists(path)) << ext;
        }
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// The generator ends the test names in /unnamed and /named instead of the default /0 and /1.
INSTANTIATE_TEST_SUITE_P(TempFiles, PictureSave, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) { return test.param ? "named" : "unnamed"; });
