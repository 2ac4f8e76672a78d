/*
 * Walks a TLS ClientHello as a chain of steps. Feed hands bytes to the current step, and Begin
 * fixes where that step ends. Each time position_ reaches stepEnd_, Complete checks the step's
 * bytes and begins the next step, or calls Finish or Fail. Length and header fields of up to five
 * bytes gather in header_ across feeds. Bodies are passed over, except the first host_name, which
 * KeepName copies. Each step's end is bounded by helloEnd_ or extensionEnd_, so no length can
 * carry the walk past the structure that contains it.
 */
#include "capture/ClientHelloReader.h"

#include <algorithm>
#include <cstring>

namespace ombrix {
namespace {

constexpr uint8_t kHandshakeRecord = 22;
constexpr uint8_t kClientHello = 1;
constexpr uint16_t kServerNameExtension = 0;
constexpr uint8_t kHostName = 0;
constexpr uint32_t kRecordHeader = 5;
constexpr uint32_t kHandshakeHeader = 4;
// Two version bytes and the 32-byte random, passed over unread.
constexpr uint32_t kVersionAndRandom = 2 + 32;
constexpr uint32_t kMaxSessionId = 32;

}  // namespace

bool ClientHelloReader::LooksLikeStart(const uint8_t* bytes, std::size_t length) {
    // length > 5 guarantees that bytes[5], the handshake type after the record header, exists.
    // Only the major version is tested; any minor version passes.
    return length > kRecordHeader && bytes[0] == kHandshakeRecord && bytes[1] == 3 &&
           bytes[kRecordHeader] == kClientHello;
}

ClientHelloReader::Status ClientHelloReader::Feed(const uint8_t* bytes, std::size_t length) {
    std::size_t at = 0;
    while (status_ == Status::NeedMore) {
        // Checked before looking for input, so a step that ends on the last fed byte, or a
        // zero-size step such as an empty session id, completes in the same call. Feeding exactly
        // 5 bytes completes RecordHeader and begins HandshakeHeader.
        if (position_ == stepEnd_) {
            Complete();
            continue;
        }
        if (at == length) break;
        // Takes no more than the step still needs: with 4 bytes left in the step and a 100-byte
        // piece, it takes 4 and loops.
        const std::size_t take = std::min<std::size_t>(stepEnd_ - position_, length - at);
        if (collect_) {
            std::memcpy(header_ + headerLength_, bytes + at, take);
            headerLength_ = static_cast<uint8_t>(headerLength_ + take);
        } else if (takingName_) {
            KeepName(bytes + at, take);
        }
        at += take;
        position_ += static_cast<uint32_t>(take);
    }
    return status_;
}

bool ClientHelloReader::Begin(Step step, uint32_t size, uint32_t limit) {
    // Comparing against the remaining room avoids overflow in position_ + size. With limit 100,
    // position 98 and size 4, 4 > 2 fails.
    if (size > limit - position_) {  // position_ never passes a limit
        Fail();
        return false;
    }
    step_ = step;
    stepEnd_ = position_ + size;
    headerLength_ = 0;
    // Bodies are passed over; every other step is a header or length of at most 5 bytes, which
    // fits header_.
    switch (step) {
    case Step::VersionAndRandom:
    case Step::SessionId:
    case Step::CipherSuites:
    case Step::Compression:
    case Step::ExtensionBody:
    case Step::NameEntryBody:
        collect_ = false;
        break;
    default:
        collect_ = true;
    }
    return true;
}

void ClientHelloReader::Complete() {
    switch (step_) {
    case Step::RecordHeader:
        return AfterRecordHeader();
    case Step::HandshakeHeader:
        return AfterHandshakeHeader();
    case Step::VersionAndRandom:
        Begin(Step::SessionIdLength, 1, helloEnd_);
        return;
    case Step::SessionIdLength:
        if (header_[0] > kMaxSessionId) return Fail();
        Begin(Step::SessionId, header_[0], helloEnd_);
        return;
    case Step::SessionId:
        Begin(Step::CipherSuitesLength, 2, helloEnd_);
        return;
    case Step::CipherSuitesLength: {
        const uint32_t length = Header16(0);
        // Each cipher suite is 2 bytes, and at least one is required.
        if (length < 2 || length % 2 != 0) return Fail();
        Begin(Step::CipherSuites, length, helloEnd_);
        return;
    }
    case Step::CipherSuites:
        Begin(Step::CompressionLength, 1, helloEnd_);
        return;
    case Step::CompressionLength:
        if (header_[0] == 0) return Fail();
        Begin(Step::Compression, header_[0], helloEnd_);
        return;
    case Step::Compression:
        // Extensions are optional; a hello without them has no server name.
        if (position_ == helloEnd_) return Finish();
        Begin(Step::ExtensionsLength, 2, helloEnd_);
        return;
    case Step::ExtensionsLength:
        // The field must reach helloEnd_ exactly: with the hello ending at 200 and position 150
        // after this field, it must read 50.
        if (Header16(0) != helloEnd_ - position_) return Fail();
        return NextExtension();
    case Step::ExtensionHeader:
        return AfterExtensionHeader();
    case Step::ExtensionBody:
        return NextExtension();
    case Step::NameListLength: {
        const uint32_t length = Header16(0);
        // The name list must be non-empty and fill the extension exactly.
        if (length == 0 || length != extensionEnd_ - position_) return Fail();
        return NextNameEntry();
    }
    case Step::NameEntryHeader:
        return AfterNameEntryHeader();
    case Step::NameEntryBody:
        takingName_ = false;
        return NextNameEntry();
    }
}

void ClientHelloReader::AfterRecordHeader() {
    const uint32_t length = Header16(3);
    if (header_[0] != kHandshakeRecord || header_[1] != 3 || length == 0 ||
        length > kMaxRecordLength) {
        return Fail();
    }
    // Bounds the handshake header by the record until the message length is known.
    helloEnd_ = kRecordHeader + length;  // the record's end until the hello's is known
    Begin(Step::HandshakeHeader, kHandshakeHeader, helloEnd_);
}

void ClientHelloReader::AfterHandshakeHeader() {
    // A 24-bit length: byte 1 gives the high bits, bytes 2 and 3 the low 16.
    const uint32_t length = uint32_t{header_[1]} << 16 | Header16(2);
    // A client's first record holds its hello and nothing else; one spread over records
    // is not read.
    if (header_[0] != kClientHello || length != helloEnd_ - position_) return Fail();
    helloEnd_ = position_ + length;
    Begin(Step::VersionAndRandom, kVersionAndRandom, helloEnd_);
}

void ClientHelloReader::AfterExtensionHeader() {
    const uint32_t type = Header16(0);
    const uint32_t length = Header16(2);
    if (length > helloEnd_ - position_) return Fail();
    extensionEnd_ = position_ + length;
    if (type != kServerNameExtension) {
        // Extensions other than server_name are bounded by their own length and skipped.
        Begin(Step::ExtensionBody, length, extensionEnd_);
        return;
    }
    if (nameSeen_) return Fail();  // an extension may appear once
    nameSeen_ = true;
    Begin(Step::NameListLength, 2, extensionEnd_);
}

void ClientHelloReader::AfterNameEntryHeader() {
    const uint32_t length = Header16(1);
    // Only the first host_name entry is copied. Later entries are walked and skipped, and only
    // that first one must be non-empty.
    if (header_[0] == kHostName && !nameTaken_) {
        if (length == 0) return Fail();
        nameTaken_ = true;
        takingName_ = true;
    }
    Begin(Step::NameEntryBody, length, extensionEnd_);
}

void ClientHelloReader::NextExtension() {
    // Finish is reached only when the walk lands exactly on the hello's end.
    if (position_ == helloEnd_) return Finish();
    Begin(Step::ExtensionHeader, 4, helloEnd_);
}

void ClientHelloReader::NextNameEntry() {
    if (position_ == extensionEnd_) return NextExtension();
    Begin(Step::NameEntryHeader, 3, extensionEnd_);
}

void ClientHelloReader::Finish() {
    // A name whose first byte is NUL keeps nothing and so yields NoName.
    status_ = nameLength_ > 0 ? Status::Found : Status::NoName;
}

void ClientHelloReader::KeepName(const uint8_t* bytes, std::size_t length) {
    // Once cut, the walk still advances through the rest of the name, but copying stops.
    if (nameCut_) return;
    const std::size_t room = kMaxName - nameLength_;
    // Pieces append to the name. A 300-byte name fed as 200 and then 100 bytes keeps 200, then the
    // last 54 bytes of room, then stops.
    std::size_t keep = std::min(length, room);
    if (const void* nul = std::memchr(bytes, 0, keep)) {
        keep = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - bytes);
        nameCut_ = true;
    }
    std::memcpy(name_ + nameLength_, bytes, keep);
    nameLength_ = static_cast<uint8_t>(nameLength_ + keep);
    if (nameLength_ == kMaxName) nameCut_ = true;
}

}  // namespace ombrix
