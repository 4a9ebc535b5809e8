// The page of errors, docs/errors.md, as the compiler carries it: the page
// itself is built in, and each piece is found in it when it is asked for, so
// what --explain prints and the words of the editors' lines are the page's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace driver {

// The entry of error n, from its heading up to the next heading; empty when
// the page has none.
std::string_view ErrorEntry(int n);
// The numbers that have an entry, in rising order.
std::vector<int> KnownErrors();
// The known numbers as a reader wants them: "1 to 17", "1 to 3, 5".
std::string KnownErrorsText();
// Error n in words: its heading after "Error N: ".
std::string_view ErrorWords(int n);
// The section of the token codes, from its heading; empty when the page has none.
std::string_view TokenCodes();
// The token of code `code` in words, the last column of the page's table of
// token codes; empty when the table does not hold the code.
std::string_view TokenWords(int code);

}  // namespace driver
