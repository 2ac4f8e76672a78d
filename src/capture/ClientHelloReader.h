#pragma once
// Reads the server name (the host_name entry of the server_name extension) of a TLS
// ClientHello from the bytes a client sends first on a connection. The bytes may arrive
// in pieces of any size: the reader walks the hello field by field as they come and keeps
// only the few header bytes that straddle two pieces and the name itself, so its state is
// small, fixed and copyable (no allocation, no pointer into the fed bytes).
//
// What counts as a hello: one TLS record of content type 22 (handshake), version 3.x and a
// length of 1 to 16384 bytes, which holds one handshake message: a ClientHello (type 1)
// that fills the record. Every length (session id, cipher suites, compression methods,
// extensions, the server name list and its entries) is checked against the length that
// contains it; the hello counts only once it has been walked to its end with every length
// consistent. A second server_name extension or an empty name is malformed as well.
//
// The name is cut at its first NUL byte and to 254 bytes, as the host names of the visit
// table are.
//
// Thread: an object is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ombrix {

class ClientHelloReader {
public:
    static constexpr std::size_t kMaxName = 254;
    static constexpr uint32_t kMaxRecordLength = 16384;

    enum class Status : uint8_t {
        NeedMore,  // a well-formed prefix so far: feed the bytes that follow
        Found,     // a complete, well-formed hello with a server name: Name()
        NoName,    // a complete, well-formed hello without a server name
        Malformed  // not a ClientHello, or one whose lengths do not add up
    };

    // Whether `length` bytes can begin a ClientHello: the record type, the version's
    // major number and the handshake type. A cheap test before any reading.
    static bool LooksLikeStart(const uint8_t* bytes, std::size_t length);

    // Walks the next `length` bytes of the stream. Once the status is no longer NeedMore,
    // later bytes are ignored (the hello has ended or the stream is no hello).
    Status Feed(const uint8_t* bytes, std::size_t length);

    Status GetStatus() const { return status_; }
    // The server name (at most kMaxName bytes, no NUL); meaningful when Found. Points into
    // this object: valid while it lives and is not fed or reset.
    std::string_view Name() const {
        return {reinterpret_cast<const char*>(name_), nameLength_};
    }
    // Bytes of the stream walked so far.
    uint32_t Position() const { return position_; }

    void Reset() { *this = ClientHelloReader(); }

private:
    enum class Step : uint8_t {
        RecordHeader,
        HandshakeHeader,
        VersionAndRandom,
        SessionIdLength,
        SessionId,
        CipherSuitesLength,
        CipherSuites,
        CompressionLength,
        Compression,
        ExtensionsLength,
        ExtensionHeader,
        ExtensionBody,
        NameListLength,
        NameEntryHeader,
        NameEntryBody,
    };

    // Starts `step`, which needs `size` bytes that must end no later than `limit` (a stream
    // position); false (and Malformed) when they would not.
    bool Begin(Step step, uint32_t size, uint32_t limit);
    // The current step has all its bytes: check them and begin the next.
    void Complete();
    // The steps whose bytes decide what follows: each checks them, then begins the next
    // step or fails.
    void AfterRecordHeader();
    void AfterHandshakeHeader();
    void AfterExtensionHeader();
    void AfterNameEntryHeader();
    void NextExtension();
    void NextNameEntry();
    void Finish();
    void KeepName(const uint8_t* bytes, std::size_t length);
    void Fail() { status_ = Status::Malformed; }
    uint32_t Header16(std::size_t at) const {
        return static_cast<uint32_t>(header_[at] << 8 | header_[at + 1]);
    }

    Status status_ = Status::NeedMore;
    Step step_ = Step::RecordHeader;
    bool collect_ = true;       // the step's bytes go to header_ (else they are passed over)
    bool nameSeen_ = false;     // a server_name extension has begun
    bool nameTaken_ = false;    // its first host_name entry has begun
    bool takingName_ = false;   // the current step's bytes are that entry's name
    uint8_t headerLength_ = 0;  // bytes of header_ filled
    uint32_t position_ = 0;     // stream bytes walked
    uint32_t stepEnd_ = 5;      // stream position where the current step ends
    uint32_t helloEnd_ = 0;     // end of the record, then of the ClientHello in it
    uint32_t extensionEnd_ = 0; // end of the current extension
    uint8_t header_[5] = {};
    uint8_t nameLength_ = 0;
    bool nameCut_ = false;      // a NUL or the length limit has ended the kept name
    uint8_t name_[kMaxName] = {};
};

}  // namespace ombrix
