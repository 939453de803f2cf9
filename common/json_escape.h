#pragma once
// The one way text goes into a JSON string or a script string: results for the page, data
// written into our own pages, names in injected scripts.
#include <string>
#include <string_view>

// Makes a UTF-8 text safe between the quotes of a JSON string literal (quotes not added), and as
// well of a script string literal in either kind of quotes inside an HTML script element: quotes,
// backslashes and control characters are escaped, and so are "<" (no "</script>" or "<!--" can
// end or bend the element), the single quote, and U+2028 and U+2029 (line ends to older scripts).
// Everything else, 0x7F and the other bytes of multi-byte UTF-8 sequences included, is kept.
std::string jsonEscape(std::string_view text);

// jsonEscape of the text, between double quotes.
std::string scriptStringLiteral(std::string_view text);
