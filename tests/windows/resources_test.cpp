// SPDX-License-Identifier: GPL-3.0-or-later
// What Windows reads from the built programs (under Wine in scripts/test.sh):
// the version information of the file's Properties, the manifest Windows
// applies before the program starts, and the icon Explorer shows, read with
// the same calls Windows' own tools use.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kelvaro_version.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

struct Program {
  const char* name;
  fs::path path;
};

const std::vector<Program>& Programs() {
  static const std::vector<Program> programs = {{"kelvaro.exe", KELVARO_PROGRAM}, {"kelvaro-keys.exe", KELVARO_KEYS_TOOL}};
  return programs;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A string of the US English, UTF-16 block; empty when there is none.
std::wstring VersionString(const std::vector<char>& block, const wchar_t* name) {
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(WindowsResources, VersionInformationNamesKelvaroAndItsVersion) {
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(KELVARO_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(minor, major)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, patch)));
    EXPECT_EQ(fixed->dwProductVersionMS, static_cast<DWORD>(MAKELONG(minor, major)));
    EXPECT_EQ(fixed->dwProductVersionLS, static_cast<DWORD>(MAKELONG(0, patch)));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(VersionString(block, L"ProductName"), L"Kelvaro");
    EXPECT_EQ(VersionString(block, L"CompanyName"), L"Kelvaro Developers");
    EXPECT_EQ(VersionString(block, L"FileVersion"), Wide(KELVARO_VERSION));
    EXPECT_EQ(VersionString(block, L"ProductVersion"), Wide(KELVARO_VERSION));
    EXPECT_EQ(VersionString(block, L"OriginalFilename"), Wide(program.name));
    EXPECT_FALSE(VersionString(block, L"FileDescription").empty());
    EXPECT_NE(VersionString(block, L"LegalCopyright").find(L"GNU GPL, version 3 or later"), std::wstring::npos);
  }
}

// The program's resources, loaded as data (nothing of it runs).
class Resources {
 public:
  explicit Resources(const fs::path& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Resources() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }
  std::string Bytes(const wchar_t* type, const wchar_t* name) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* data = static_cast<const char*>(LockResource(loaded));
    return data == nullptr ? std::string() : std::string(data, SizeofResource(module_, found));
  }
  std::vector<std::wstring> Names(const wchar_t* type) const {
    std::vector<std::wstring> names;
    EnumResourceNamesW(
        module_, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
          auto& out = *reinterpret_cast<std::vector<std::wstring>*>(list);
          out.push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    return names;
  }

 private:
  HMODULE module_;
};

TEST(WindowsResources, TheManifestAsksForNoAdministratorStylesAndPerMonitorDpi) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const Resources resources(program.path);
    ASSERT_NE(resources.module(), nullptr);
    // One manifest, the one Windows applies when the process starts.
    EXPECT_EQ(resources.Names(RT_MANIFEST), std::vector<std::wstring>{L"#1"});
    const std::string manifest = resources.Bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos);
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);  // Windows 10 and 11
  }
}

#pragma pack(push, 2)
struct IconDirectoryEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
struct IconDirectory {
  WORD reserved, type, count;
  IconDirectoryEntry entries[1];
};
#pragma pack(pop)

const wchar_t* ResourceName(const std::wstring& name) {
  return name[0] == L'#' ? MAKEINTRESOURCEW(std::stoi(name.substr(1))) : name.c_str();
}

// The colour at (x, y) from the top left of a 32-bit icon image (a
// BITMAPINFOHEADER, then the rows bottom up); 0 when it is not one.
COLORREF IconPixel(const std::string& image, int x, int y) {
  if (image.size() < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER header;
  std::memcpy(&header, image.data(), sizeof header);
  if (header.biBitCount != 32) return 0;
  const int width = header.biWidth;
  const int height = header.biHeight / 2;  // the colour rows, then the mask
  const std::size_t at = header.biSize + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
  if (at + 4 > image.size()) return 0;
  const auto* bgra = reinterpret_cast<const unsigned char*>(image.data() + at);
  return RGB(bgra[2], bgra[1], bgra[0]);
}

// The programs and, when the installer test names it, the installer: the
// first icon (the one Explorer shows) is Kelvaro's, in every size a list, a
// window and a large icon view ask for.
TEST(WindowsResources, TheFirstIconIsKelvarosInEverySizeExplorerShows) {
  std::vector<Program> files = Programs();
  wchar_t installer[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"KELVARO_INSTALLER", installer, MAX_PATH) > 0) files.push_back({"installer", installer});
  for (const Program& program : files) {
    SCOPED_TRACE(program.name);
    const Resources resources(program.path);
    ASSERT_NE(resources.module(), nullptr);
    const std::vector<std::wstring> groups = resources.Names(RT_GROUP_ICON);
    ASSERT_FALSE(groups.empty()) << "no icon";
    const std::string directory = resources.Bytes(RT_GROUP_ICON, ResourceName(groups.front()));
    ASSERT_GE(directory.size(), sizeof(IconDirectory));
    const auto* icons = reinterpret_cast<const IconDirectory*>(directory.data());
    std::set<int> sizes;
    std::string image32;
    for (WORD i = 0; i < icons->count; ++i) {
      const IconDirectoryEntry& entry = icons->entries[i];
      sizes.insert(entry.width == 0 ? 256 : entry.width);
      if (entry.width == 32 && entry.bitCount == 32) image32 = resources.Bytes(RT_ICON, MAKEINTRESOURCEW(entry.id));
    }
    for (int size : {16, 24, 32, 48, 256}) EXPECT_TRUE(sizes.count(size)) << size << " px missing";
    // Kelvaro's picture: the dark tile and, right, the amber fader pushed up.
    ASSERT_FALSE(image32.empty()) << "no 32 x 32 true-colour image";
    EXPECT_EQ(IconPixel(image32, 24, 20), RGB(0xff, 0xb0, 0x20));
    EXPECT_EQ(IconPixel(image32, 16, 30), RGB(0x1e, 0x22, 0x34));
    // The shell takes it as the file's icon.
    HICON large = nullptr;
    ASSERT_EQ(ExtractIconExW(program.path.c_str(), 0, &large, nullptr, 1), 1u);
    DestroyIcon(large);
  }
}

}  // namespace
}  // namespace kelvaro
