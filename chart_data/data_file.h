#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "chart/chart.h"

namespace chartfile {

// The one data file, relative to the current directory at each command.
inline constexpr std::string_view DataFileName = "z.txt";

// The data file's text for `chart`: one line per point p of series 0, each the
// X of that point and then the Y at p of every series, every value as number
// text followed by one space, every line ended by CR LF. Throws ListIndexError
// when the chart has no series or a series is shorter than series 0.
std::string chartText(const TChart& chart, std::string_view decimalSeparator);

// "save": writes chartText(chart) to `file`, following symbolic links.
// - A regular file with one link, in a writable directory: the text goes to a
//   new file beside it, readable by the user alone until it is complete, which
//   then gets the old one's owner, group, flags, extended attributes, ACL and
//   mode (a new file: what creating it would give) and is renamed over it, so
//   a failure, even a kill, leaves the old file whole.
// - Where that cannot be carried over exactly, no file can be made beside it,
//   or a rename cannot replace it (an append-only directory, a file mounted on
//   its own): written in place under an exclusive lock, after room for the
//   whole text has been reserved or, where it cannot be, counted, so that a
//   full disk fails before the old text changes. Killed halfway, it leaves
//   the file part new, part old.
// - A device, FIFO or socket is written into as it is; a reader that goes
//   away is a write error, never SIGPIPE.
// - A file the user may not write is not replaced (root may write any file).
// The path may be of any length the current directory allows: the file is
// handled relative to its directory. Temporary files that earlier saves left
// in the directory go first.
// Throws: ListIndexError (before touching the file);
// "Cannot create file \"<full path>\". <system text>"; "Stream write error".
void saveChart(const TChart& chart, const std::filesystem::path& file, std::string_view decimalSeparator);

// Writes `bytes` to `file` as saveChart writes its text, with the same rules
// and messages: pictures and exports never destroy the previous file either.
void writeWholeFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace chartfile
