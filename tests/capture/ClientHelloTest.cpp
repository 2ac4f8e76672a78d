// The ClientHello reader on its own: a real hello made by OpenSSL, hand-built hellos of
// current browser sizes, the same hellos fed in every possible split, and a table of
// broken ones (truncated, lying lengths at every level, no hello at all).

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <string>

#include "ClientHelloBuilder.h"
#include "capture/ClientHelloReader.h"

namespace ombrix::testing {
namespace {

using Status = ClientHelloReader::Status;

// The first flight of an OpenSSL client, made with SSL_connect over memory BIOs.
Bytes OpenSslClientHello(const std::string& serverName) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_tlsext_host_name(ssl, serverName.c_str());
    BIO* fromServer = BIO_new(BIO_s_mem());
    BIO* toServer = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, fromServer, toServer);  // ssl owns both now
    SSL_set_connect_state(ssl);
    const int result = SSL_connect(ssl);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(SSL_get_error(ssl, result), SSL_ERROR_WANT_READ);
    char* data = nullptr;
    const long size = BIO_get_mem_data(toServer, &data);
    Bytes bytes(data, data + size);
    SSL_free(ssl);
    SSL_CTX_free(context);
    return bytes;
}

struct Read {
    Status status;
    std::string name;
};
Read ReadWhole(const Bytes& bytes, std::size_t length) {
    ClientHelloReader reader;
    reader.Feed(bytes.data(), length);
    return {reader.GetStatus(), std::string(reader.Name())};
}
Read ReadWhole(const Bytes& bytes) { return ReadWhole(bytes, bytes.size()); }

TEST(ClientHelloReader, ReadsTheServerNameOfARealOpenSslHello) {
    const Bytes hello = OpenSslClientHello("www.example.co.kr");
    ASSERT_GT(hello.size(), 100u);
    EXPECT_TRUE(ClientHelloReader::LooksLikeStart(hello.data(), hello.size()));
    const Read read = ReadWhole(hello);
    EXPECT_EQ(read.status, Status::Found);
    EXPECT_EQ(read.name, "www.example.co.kr");
}

TEST(ClientHelloReader, ReadsLargeHellosWithTheNameAnywhere) {
    struct Case {
        const char* what;
        tls::HelloShape shape;
    };
    const Case cases[] = {
        {"small, name first", {.serverName = "a.kr"}},
        {"1.8 KB, name behind a post-quantum key share", {.bytesBeforeName = 1600, .bytesAfterName = 0}},
        {"2 KB, name in the middle", {.bytesBeforeName = 1000, .bytesAfterName = 900}},
        {"3.5 KB, name late", {.bytesBeforeName = 3200, .bytesAfterName = 100}},
        {"no session id, one suite", {.sessionIdLength = 0, .cipherSuiteCount = 1}},
        {"record version 3.3", {.recordMinorVersion = 3}},
        {"close to the record limit", {.bytesBeforeName = 16000, .bytesAfterName = 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tls::Hello hello = tls::BuildHello(c.shape);
        const Read read = ReadWhole(hello.bytes);
        EXPECT_EQ(read.status, Status::Found);
        EXPECT_EQ(read.name, c.shape.serverName);
    }
}

// A stream may be cut anywhere: every split into two pieces, and byte by byte, reads as
// the whole does, and every proper prefix asks for more.
TEST(ClientHelloReader, ReadsTheSameInPiecesOfAnySize) {
    const Bytes openssl = OpenSslClientHello("mail.example.com");
    const tls::Hello built = tls::BuildHello({.serverName = "pq.example.net",
                                              .bytesBeforeName = 1300,
                                              .bytesAfterName = 400});
    for (const Bytes* bytes : {&openssl, &built.bytes}) {
        const Read whole = ReadWhole(*bytes);
        ASSERT_EQ(whole.status, Status::Found);
        for (std::size_t cut = 0; cut <= bytes->size(); ++cut) {
            ClientHelloReader reader;
            const Status first = reader.Feed(bytes->data(), cut);
            if (cut < bytes->size()) {
                ASSERT_EQ(first, Status::NeedMore) << cut;
            }
            reader.Feed(bytes->data() + cut, bytes->size() - cut);
            ASSERT_EQ(reader.GetStatus(), Status::Found) << cut;
            ASSERT_EQ(reader.Name(), whole.name) << cut;
        }
        ClientHelloReader reader;
        for (const uint8_t byte : *bytes) reader.Feed(&byte, 1);
        EXPECT_EQ(reader.GetStatus(), Status::Found);
        EXPECT_EQ(reader.Name(), whole.name);
    }
}

TEST(ClientHelloReader, BytesAfterTheHelloAreIgnored) {
    tls::Hello hello = tls::BuildHello({});
    const std::size_t size = hello.bytes.size();
    hello.bytes.resize(size + 50, 0xEE);  // the next record, whatever it holds
    EXPECT_EQ(ReadWhole(hello.bytes).status, Status::Found);
}

TEST(ClientHelloReader, ANameIsCutAt254BytesAndAtANul) {
    const std::string longName = std::string(300, 'w') + ".example.com";
    EXPECT_EQ(ReadWhole(tls::BuildHello({.serverName = longName}).bytes).name,
              longName.substr(0, 254));
    EXPECT_EQ(ReadWhole(tls::BuildHello({.serverName = std::string(254, 'n')}).bytes).name,
              std::string(254, 'n'));
    const std::string withNul = std::string("good.example") + '\0' + "evil";
    EXPECT_EQ(ReadWhole(tls::BuildHello({.serverName = withNul}).bytes).name, "good.example");
    // A name that is all cut away is no name.
    EXPECT_EQ(ReadWhole(tls::BuildHello({.serverName = std::string("\0x", 2)}).bytes).status,
              Status::NoName);
}

TEST(ClientHelloReader, AHelloWithoutServerNameHasNone) {
    EXPECT_EQ(ReadWhole(tls::BuildHello({.serverName = ""}).bytes).status, Status::NoName);
    EXPECT_EQ(ReadWhole(tls::BuildHello({.serverName = "", .bytesBeforeName = 2000}).bytes).status,
              Status::NoName);
    // No extensions at all: the hello ends after the compression methods.
    Bytes bare = tls::BuildHello({.serverName = ""}).bytes;
    const tls::Hello reference = tls::BuildHello({.serverName = ""});
    std::size_t extensionsAt = 0;
    for (const auto& f : reference.lengths)
        if (f.name == "extensions") extensionsAt = f.at;
    bare.resize(extensionsAt);
    const std::size_t record = bare.size() - 5, handshake = record - 4;
    bare[3] = static_cast<uint8_t>(record >> 8);
    bare[4] = static_cast<uint8_t>(record);
    bare[6] = static_cast<uint8_t>(handshake >> 16);
    bare[7] = static_cast<uint8_t>(handshake >> 8);
    bare[8] = static_cast<uint8_t>(handshake);
    EXPECT_EQ(ReadWhole(bare).status, Status::NoName);
}

// Every length field of a hello with a name, one at a time, made one larger, one smaller,
// zero and all ones: the hello is never taken as one with a name.
TEST(ClientHelloReader, ALyingLengthAtAnyLevelRecordsNothing) {
    const tls::Hello hello = tls::BuildHello({.serverName = "lie.example.com",
                                              .bytesBeforeName = 600,
                                              .bytesAfterName = 300});
    ASSERT_EQ(ReadWhole(hello.bytes).status, Status::Found);
    for (const tls::LengthField& field : hello.lengths) {
        std::size_t value = 0;
        for (int i = 0; i < field.width; ++i) value = value << 8 | hello.bytes[field.at + i];
        const std::size_t allOnes = (std::size_t{1} << (8 * field.width)) - 1;
        for (const std::size_t lie : {value + 1, value - 1, std::size_t{0}, allOnes}) {
            if (lie == value || lie > allOnes) continue;
            Bytes bytes = hello.bytes;
            tls::detail::Patch(bytes, field.at, lie, field.width);
            const Read read = ReadWhole(bytes);
            // A padding or key share body of another size only moves the end: still a
            // well-formed prefix that waits for more, or malformed. Never a name.
            EXPECT_NE(read.status, Status::Found) << field.name << " = " << lie;
        }
    }
}

TEST(ClientHelloReader, TruncatedHellosWaitForMore) {
    const tls::Hello hello = tls::BuildHello({.bytesBeforeName = 1800});
    for (std::size_t length = 0; length < hello.bytes.size(); ++length)
        ASSERT_EQ(ReadWhole(hello.bytes, length).status, Status::NeedMore) << length;
}

TEST(ClientHelloReader, RefusesWhatIsNoClientHello) {
    const Bytes good = tls::BuildHello({}).bytes;
    struct Case {
        const char* what;
        std::size_t at;
        uint8_t value;
    };
    const Case cases[] = {
        {"application data record", 0, 23},
        {"alert record", 0, 21},
        {"SSL 2 or other major version", 1, 2},
        {"ServerHello", 5, 2},
        {"session id over 32 bytes", 43, 33},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        bytes[c.at] = c.value;
        EXPECT_EQ(ReadWhole(bytes).status, Status::Malformed) << c.what;
    }
    // Record longer than 16 KiB.
    Bytes big = good;
    big[3] = 0x40;
    big[4] = 0x01;
    EXPECT_EQ(ReadWhole(big).status, Status::Malformed);
    // Plain text to port 443.
    const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    const Bytes text(get.begin(), get.end());
    EXPECT_FALSE(ClientHelloReader::LooksLikeStart(text.data(), text.size()));
    EXPECT_EQ(ReadWhole(text).status, Status::Malformed);
    // An odd cipher suite length and an empty compression list.
    for (const char* field : {"cipher suites", "compression methods"}) {
        const tls::Hello h = tls::BuildHello({});
        for (const auto& f : h.lengths) {
            if (f.name != field) continue;
            Bytes bytes = h.bytes;
            tls::detail::Patch(bytes, f.at, f.width == 2 ? 3 : 0, f.width);
            EXPECT_EQ(ReadWhole(bytes).status, Status::Malformed) << field;
        }
    }
}

TEST(ClientHelloReader, ASecondServerNameExtensionIsMalformed) {
    // Copy the server_name extension (type, length, body) in behind itself.
    const tls::Hello h = tls::BuildHello({.serverName = "one.example"});
    std::size_t extensionLengthAt = 0, extensionsAt = 0;
    for (const auto& f : h.lengths) {
        if (f.name == "server_name") extensionLengthAt = f.at;
        if (f.name == "extensions") extensionsAt = f.at;
    }
    const std::size_t start = extensionLengthAt - 2;
    const std::size_t end = extensionLengthAt + 2 +
                            (h.bytes[extensionLengthAt] << 8 | h.bytes[extensionLengthAt + 1]);
    Bytes bytes(h.bytes.begin(), h.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    const Bytes copy(h.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     h.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    frames::Append(bytes, copy);
    bytes.insert(bytes.end(), h.bytes.begin() + static_cast<std::ptrdiff_t>(end), h.bytes.end());
    const std::size_t grow = copy.size();
    auto add = [&](std::size_t at, int width) {
        std::size_t v = 0;
        for (int i = 0; i < width; ++i) v = v << 8 | bytes[at + i];
        tls::detail::Patch(bytes, at, v + grow, width);
    };
    add(3, 2);
    add(6, 3);
    add(extensionsAt, 2);
    EXPECT_EQ(ReadWhole(bytes).status, Status::Malformed);
}

}  // namespace
}  // namespace ombrix::testing
