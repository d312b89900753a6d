#include "chart_data/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "chart_data/number_text.h"
#include "chart_data/save_by_rename.h"
#include "chart_data/save_in_place.h"
#include "chart_data/save_place.h"
#include "chart_data/save_to_device.h"
#include "chart_data/system_files.h"

namespace chartfile {

namespace fs = std::filesystem;

std::string chartText(const TChart& chart, std::string_view decimalSeparator) {
  const TLineSeries& first = chart.series(0);
  std::string text;
  for (int p = 0; p < first.count(); ++p) {
    appendNumberText(text, first.xValue(p), decimalSeparator);
    text += ' ';
    for (int k = 0; k < chart.seriesCount(); ++k) {
      appendNumberText(text, chart.series(k).yValue(p), decimalSeparator);
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

namespace {

using namespace saving;

void replaceFile(const fs::path& file, std::string_view text, bool again = false) {
  const fs::path shown = shownPath(file);
  const Place place = locate(file, shown);

  struct stat old {};
  const bool exists = ::fstatat(place.at(), place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) cannotCreate(shown, errno);
  if (exists) {
    if (S_ISDIR(old.st_mode)) cannotCreate(shown, EISDIR);
    if (S_ISLNK(old.st_mode)) cannotCreate(shown, EAGAIN);  // put there after the links were followed
    if (!S_ISREG(old.st_mode)) return writeToDevice(place, shown, old, text);
    // A file the user may not write stays as it is, although a rename could
    // replace it. Root may write any file, here as with any other program, and
    // the file keeps its read-only mode.
    if (::faccessat(place.at(), place.name.c_str(), W_OK, 0) != 0) cannotCreate(shown, errno);
  }

  removeAbandonedTemporaries(place);
  // A second hard link would keep the old text under its other name.
  const bool renameKeepsAll = !exists || old.st_nlink == 1;
  if (renameKeepsAll) {
    const Replaced replaced = replaceByRename(place, shown, exists ? &old : nullptr, text);
    if (replaced == Replaced::done) return;
    // Once more, as over a file that was there.
    if (replaced == Replaced::madeMeanwhile) {
      if (again) cannotCreate(shown, EEXIST);
      return replaceFile(file, text, true);
    }
  }
  writeInPlace(place, shown, exists ? &old : nullptr, text);
}

}  // namespace

void saveChart(const TChart& chart, const fs::path& file, std::string_view decimalSeparator) {
  replaceFile(file, chartText(chart, decimalSeparator));
}

void writeWholeFile(const fs::path& file, std::string_view bytes) { replaceFile(file, bytes); }

}  // namespace chartfile
