// The CSV form: RFC 4180 quoting and line ends, the byte-order mark, plain numbers, ISO
// times, and the guard that keeps texts from the network from running as formulas.

#include <gtest/gtest.h>

#include <sstream>

#include "export/CsvWriter.h"

namespace ombrix {
namespace {

// One row of the table below: the label printed when its check fails, the cell handed to Field,
// and the exact text Field must return.
struct FieldCase {
    const char* what;
    ExportCell cell;
    std::string expected;
};

TEST(CsvWriter, FieldsByKind) {
    // The guard and the quoting stack. A traffic text starting with =, +, -, @, tab or CR first
    // gets a leading apostrophe. The result is then quoted if it holds a comma, quote or line
    // break, so =HYPERLINK("x") comes out quoted with its inner quotes doubled. A Plain cell such
    // as "-" is not guarded, and Whole prints values beyond 32 bits whole (5000000000).
    const FieldCase cases[] = {
        {"plain text", ExportCell::Plain("192.168.0.10"), "192.168.0.10"},
        {"comma quoted", ExportCell::Plain("a,b"), "\"a,b\""},
        {"quotes doubled", ExportCell::FromTraffic("say \"hi\""), "\"say \"\"hi\"\"\""},
        {"line break quoted", ExportCell::FromTraffic("a\r\nb"), "\"a\r\nb\""},
        {"Hangul as UTF-8", ExportCell::FromTraffic("한글.kr"), "한글.kr"},
        {"formula guarded", ExportCell::FromTraffic("=HYPERLINK(\"x\")"), "\"'=HYPERLINK(\"\"x\"\")\""},
        {"plus guarded", ExportCell::FromTraffic("+1+1"), "'+1+1"},
        {"minus guarded", ExportCell::FromTraffic("-2+3"), "'-2+3"},
        {"at guarded", ExportCell::FromTraffic("@SUM(A1)"), "'@SUM(A1)"},
        {"tab guarded", ExportCell::FromTraffic("\t=1"), "'\t=1"},
        {"CR guarded and quoted", ExportCell::FromTraffic("\r=1"), "\"'\r=1\""},
        {"inner sign left alone", ExportCell::FromTraffic("a=b-c"), "a=b-c"},
        {"program text not guarded", ExportCell::Plain("-"), "-"},
        {"empty", ExportCell::FromTraffic(""), ""},
        {"negative number plain", ExportCell::Whole(-5), "-5"},
        {"large number whole", ExportCell::Whole(5000000000), "5000000000"},
        {"fraction shortest", ExportCell::Fraction(0.1), "0.1"},
        {"time ISO", ExportCell::At(DateTime::FromParts(2026, 12, 14, 9, 5, 7)), "2026-12-14T09:05:07"},
        {"no date empty", ExportCell::At(DateTime()), ""},
    };
    for (const FieldCase& c : cases) EXPECT_EQ(CsvWriter::Field(c.cell), c.expected) << c.what;
}

TEST(CsvWriter, BomHeaderAndCrlfRows) {
    std::ostringstream out;
    {
        // The writer sits in an inner scope so it is gone before out.str() is read.
        CsvWriter csv(out);
        csv.WriteHeader({"호스트", "bytes (bytes)"});
        csv.WriteRow({ExportCell::FromTraffic("=cmd"), ExportCell::Whole(12)});
    }
    EXPECT_EQ(out.str(), "\xEF\xBB\xBF호스트,bytes (bytes)\r\n'=cmd,12\r\n");
}

TEST(CsvWriter, EmptyListIsBomOnly) {
    std::ostringstream out;
    // Constructing the writer alone puts out the byte-order mark, with no header or row.
    CsvWriter csv(out);
    EXPECT_EQ(out.str(), "\xEF\xBB\xBF");
}

}  // namespace
}  // namespace ombrix
