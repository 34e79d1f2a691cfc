// A second way into the engine, for mp3cover alone: a tag rewritten without
// some of its frames (`mp3cover --remove-cover` takes the front cover out
// again). Not exported: hosts have the one export, and neither the shared
// library nor the DLL contains this; the tool links it from the engine's
// static libraries on every platform.
#pragma once

#include <cstddef>
#include <functional>

#include "id3/tag.h"
#include "platform/status.h"

namespace zaver {

// Which frames go, asked of each frame of the tag as an embed takes it over
// (in its written form).
using FrameFilter = std::function<bool(const id3::Tag& tag, const id3::Frame& frame)>;

// Reads the tag of the MP3 named by the UTF-8 `mp3Path` as the export does,
// leaves out every frame that `drop` picks and rewrites the file as an embed
// does: a version 2.3 tag with the other frames in their order, the padding,
// the audio unchanged. `removed` says how many frames went; with none, or
// without a tag that is taken over, the file is not written at all. After a
// failure the file is as it was.
Status rewriteWithout(const char* mp3Path, const FrameFilter& drop, std::size_t& removed);

// What becomes of a frame in rewriteEdited: kept as it is, left out, or
// kept with the data the editor gave it (Frame::setData, flags cleared).
enum class FrameEdit { keep, drop, changed };
using FrameEditor = std::function<FrameEdit(const id3::Tag& tag, id3::Frame& frame)>;

// As rewriteWithout, with each frame kept, dropped or changed by `edit`
// (`mp3cover --undo` puts a replaced cover back); `edited` counts the
// frames dropped or changed, and with none the file is not written.
Status rewriteEdited(const char* mp3Path, const FrameEditor& edit, std::size_t& edited);

}  // namespace zaver
