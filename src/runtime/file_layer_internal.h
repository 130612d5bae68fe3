// Pieces shared by the files of the file layer.
#pragma once

#include <cstdint>

#include "runtime/file_layer.h"

namespace ov::file_layer_detail {

// Whole-file reads grow and copies move data in pieces of this size.
inline constexpr int64_t kCopyPiece = 16384;

FileLayerPluginServices Services();
// Zero-fills the record and puts the start-up date into its three dates.
void PrepareStat(FileAdapterStat* stat);
void StatToFileInfo(const FileAdapterStat& stat, FileInfo* info);
void CopyText(char* buffer, size_t size, const char* text);
// The skip rules of every adapter walk: disabled, foreign, refused by the
// loader string, or marked and not named explicitly.
bool Admitted(const FileLayerPluginServices& with, const FileAdapterPlugin* plugin, const char* loaders);
DateRecord LoadDate(const int32_t words[6]);
// Offers the file to the admitted file adapters in order; true when one
// opened it into `file`.
bool OpenThroughAdapter(FileHandle* file, const char* name, int mode, const char* loaders, const ChunkName* chunk);
// Frees what FileOpenWhole made for the handle, leaving the file as it was.
void DiscardWhole(FileHandle* file);
// Keeps a file of the inbuilt layer opened for writing among those written
// in place by whole-file writes until it is closed (file_layer_writers.cpp).
void KeepWriter(FileHandle* file);
void ForgetWriter(FileHandle* file);

}  // namespace ov::file_layer_detail
