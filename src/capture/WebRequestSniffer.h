#pragma once
// Finds the page that a web request asks for, in one TCP segment sent to port 80.
//
// Matching rules (kept exactly, including their quirks):
//  - only segments whose destination port (bytes 2-3, big-endian) is 80;
//  - the search starts 20 bytes after the start of the TCP header whatever its real
//    length, so TCP options are searched as if they were payload;
//  - "GET", then "HTTP/1.1" (other versions never match); the path is the text between
//    them without the blank on each side, cut to 254 bytes;
//  - the host name is taken only if the first 'H' after the "H" of "HTTP/1.1" begins
//    "Host: "; it runs to the next carriage return (254 bytes at most), and is empty when
//    no carriage return follows or when that first 'H' begins something else;
//  - the request qualifies when the path is "/" or contains "htm", "asp", "cgi" or "jsp"
//    (case-sensitive).
// Texts end at their first NUL byte, as the fixed text fields of a VisitRecord do.
//
// Nothing is read outside [segment, segment + length). Thread: any; no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrix {

struct WebRequest {
    std::string_view HostName;     // points into the segment
    std::string_view RequestPath;  // points into the segment
};

// `segment` is the TCP header and what follows it up to the end of the IPv4 datagram (no
// further than the captured bytes). Returns the request when it qualifies.
std::optional<WebRequest> ParseWebRequest(const uint8_t* segment, std::size_t length);

}  // namespace ombrix
