#pragma once

// Where the tests find the build's programs and the source tree's data files. Test
// programs name them by their place below one of the two folders; the folders
// themselves are compiled into one small file of their own, so the other compile
// commands name no folder and the compiler cache serves a clone wherever it lies.
namespace build_paths {

extern const char* const kSourceRoot;
extern const char* const kBinaryDir;

// `relative` below the source tree, as a C string that lives as long as the process.
const char* Source(const char* relative);
// `relative` below the folder every program and library of the build lands in.
const char* Binary(const char* relative);

}  // namespace build_paths
