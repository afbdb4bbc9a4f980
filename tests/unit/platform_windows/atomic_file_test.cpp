// The configuration file's replace on Windows: readers see the old or the whole new text, a
// failed save leaves the old file as it was and no temporary file beside it, and paths need not
// be ASCII.

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include <windows.h>
#include <sddl.h>

#include "platform/atomic_file.hpp"
#include "scratch_dir.hpp"

namespace quennet {
namespace {

namespace fs = std::filesystem;
using platform::replace_file;
using testing::names_in;
using testing::read_bytes;
using testing::ScratchDir;

// The file's access control list in SDDL form ("D:(A;;FA;;;SY)...").
std::wstring access_rights(const fs::path& file) {
    DWORD size = 0;
    GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> descriptor(size);
    if (size == 0 || !GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) {
        return L"<unreadable>";
    }
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return L"<unconvertible>";
    }
    std::wstring out = text;
    LocalFree(text);
    return out;
}

void set_access_rights(const fs::path& file, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    EXPECT_TRUE(SetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, descriptor));
    LocalFree(descriptor);
}

TEST(AtomicReplace, FirstSaveCreatesTheFileAndNothingElse) {
    ScratchDir dir;
    const fs::path file = dir.path() / L"cönfig 😀.toml";
    const std::string text = "[broker]\nbase_url = \"ünïcødé\"\r\nno newline translation\n";
    ASSERT_TRUE(replace_file(file, text).has_value());
    EXPECT_EQ(read_bytes(file), text);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"cönfig 😀.toml"});
}

// The old file's attributes and access rights carry over, as the POSIX save keeps the mode.
TEST(AtomicReplace, ReplacingLeavesOnlyTheNewTextAndKeepsAttributesAndAccessRights) {
    ScratchDir dir;
    const std::wstring fresh_rights = access_rights(dir.write(L"fresh", ""));
    fs::remove(dir.path() / L"fresh");
    const fs::path file = dir.write(L"cönfig.toml", std::string(100000, 'o'));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    set_access_rights(file, L"D:P(A;;FA;;;WD)");  // everyone may do anything
    const std::wstring old_rights = access_rights(file);
    ASSERT_NE(old_rights, fresh_rights);
    for (const std::string text : {"new\n", "", "newer\n"}) {
        ASSERT_TRUE(replace_file(file, text).has_value()) << text;
        EXPECT_EQ(read_bytes(file), text);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"cönfig.toml"});
    }
    EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(access_rights(file), old_rights);
}

// A reader that keeps the file open and shares it for reading and writing but not for deletion
// stops the replace; so do a read-only file, a folder and a missing folder where the file should be.
TEST(AtomicReplace, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    ScratchDir dir;
    const fs::path held = dir.write(L"hëld.toml", "held contents\n");
    const fs::path read_only = dir.write(L"rëad-only.toml", "read-only contents\n");
    ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    const fs::path folder = dir.path() / L"földer.toml";
    fs::create_directory(folder);
    const fs::path missing_folder = dir.path() / L"mïssing" / L"config.toml";

    HANDLE reader = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    struct Case {
        fs::path path;
        std::string text;  // empty: the system's text, whichever failure it names
    };
    const auto system_text = [](DWORD code) { return std::system_category().message(static_cast<int>(code)); };
    const Case cases[] = {
        {held, ""},
        {read_only, system_text(ERROR_ACCESS_DENIED)},
        {folder, system_text(ERROR_ACCESS_DENIED)},
        {missing_folder, system_text(ERROR_PATH_NOT_FOUND)},
    };
    for (const Case& c : cases) {
        auto saved = replace_file(c.path, "new contents\n");
        ASSERT_FALSE(saved.has_value()) << c.path;
        if (c.text.empty()) {
            EXPECT_NE(saved.error(), "") << c.path;
        } else {
            EXPECT_EQ(saved.error(), c.text) << c.path;
        }
    }
    CloseHandle(reader);

    EXPECT_EQ(read_bytes(held), "held contents\n");
    EXPECT_EQ(read_bytes(read_only), "read-only contents\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::wstring>{L"földer.toml", L"hëld.toml", L"rëad-only.toml"}));
    EXPECT_TRUE(fs::is_empty(folder));

    // Once the reader is gone the same save goes through.
    ASSERT_TRUE(replace_file(held, "new contents\n").has_value());
    EXPECT_EQ(read_bytes(held), "new contents\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::wstring>{L"földer.toml", L"hëld.toml", L"rëad-only.toml"}));
}

}  // namespace
}  // namespace quennet
