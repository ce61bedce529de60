// DOS names on a POSIX file system, shared by the DOS services.
//
// Drive C: is the root of the POSIX tree: "C:\MUSIC\TUNE.HSC" is
// /MUSIC/TUNE.HSC, "C:TUNE.HSC" (no separator after the drive) is relative to
// the current directory, and '\' and '/' both separate components. Other drive
// letters do not exist. A name that does not exist exactly is found
// case-blind (ASCII letters), component by component.
#pragma once
#include <string>
#include <string_view>

namespace platform::dos {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidDrive = 15;
constexpr int kNoMoreFiles = 18;

// The POSIX form of a DOS path ("." for an empty one); false for another drive.
bool ToPosixPath(std::string_view dos_path, std::string& posix);
// The path itself when it exists, else the path with each missing component
// replaced by a case-blind match in its directory where one exists.
std::string ResolveCaseBlind(const std::string& posix);
// The DOS error for a failed open or change of directory of this path.
int ErrorForErrno(int error, const std::string& posix);

char UpperAscii(char ch);
// Order of names in a directory listing: by upper-case form, then bytes.
bool CaseBlindLess(const std::string& a, const std::string& b);
bool CaseBlindEqual(std::string_view a, std::string_view b);

}  // namespace platform::dos
