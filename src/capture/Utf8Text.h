#pragma once
// Texts taken from captured bytes, made fit to store: the database, its readers and the
// windows expect valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrix {

// `text` as valid UTF-8 of at most `maxBytes` bytes. Each ill-formed part (the longest
// start of a sequence that cannot be completed, or a stray byte) becomes one U+FFFD, and
// the text is cut at a character boundary. A sequence that is well formed but runs into
// the end of a text of `maxBytes` bytes or more (what an earlier byte cut leaves) is
// dropped rather than replaced. Valid text within `maxBytes` comes back unchanged.
// Thread: any; no state.
std::string ValidUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace ombrix
