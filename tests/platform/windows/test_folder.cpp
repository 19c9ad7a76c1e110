/*
 * Gives each test a temporary folder of its own, deleted with its contents when the object goes,
 * and handles paths as UTF-8 with '/' separators.
 */
#include "tests/platform/windows/test_folder.h"

#include <gtest/gtest.h>

#include "platform/windows/directory_tree.h"
#include "platform/windows/file_access.h"
#include "platform/windows/file_paths.h"
#include "platform/windows/utf_conversion.h"
#include "platform/windows/windows_config.h"

TestFolder::TestFolder() {
    // Separates several folders of one process, while the process id separates processes running
    // at the same time.
    static int counter = 0;
    wchar_t temp[kWidePathCapacity];
    GetTempPathW(kWidePathCapacity, temp);
    CoreString base;
    WidePathToUtf8(temp, base);
    if (!base.empty() && base.back() != '/')
        base.push_back('/');
    char name[96];
    snprintf(name, sizeof name, "lodestar-\xC3\xA9t\xC3\xA9-%lu-%d",
             static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    path_ = base + name;
    EXPECT_TRUE(CreateDirectoryIfMissing(path_)) << path_;
}

TestFolder::~TestFolder() {
    // A test may have removed the folder itself, which is no failure.
    if (IsExistingDirectory(path_)) {
        EXPECT_TRUE(DeleteDirectoryTree(path_)) << path_;
    }
}

CoreString TestFolder::Join(const char* name) const {
    return path_ + "/" + name;
}

void TestFolder::WriteFile(const char* name, const std::string& bytes) const {
    const CoreString full = Join(name);
    // A failed ASSERT leaves only this function; the calling test is marked as failed but runs on.
    ASSERT_TRUE(WriteWholeFile(bytes.data(), static_cast<uint32_t>(bytes.size()), full.c_str())) << full;
}

CoreString TestExecutableFolder() {
    CoreString exe = GetExecutablePath();
    const size_t slash = exe.rfind('/');
    // The result has no trailing separator: "C:/a/b.exe" gives "C:/a".
    return slash == CoreString::npos ? CoreString() : exe.substr(0, slash);
}
