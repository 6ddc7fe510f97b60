#include "video_tools_app/case_folding.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace video_tools_app {

QString full_case_fold(const QString& text) {
  if (text.isEmpty()) return text;
  static_assert(sizeof(UChar) == sizeof(char16_t));
  const auto* source = reinterpret_cast<const UChar*>(text.utf16());
  // Folding grows a text at most threefold ("ΐ" becomes three code points).
  std::vector<UChar> folded(static_cast<size_t>(text.size()) * 3 + 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), source,
                    static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
  // The library's simple folding is the best fallback should ICU refuse the text.
  if (U_FAILURE(status)) return text.toCaseFolded();
  return QString(reinterpret_cast<const QChar*>(folded.data()), length);
}

}  // namespace video_tools_app
