/*
 * Turns filter and sort texts into SQL fragments whose literals are all bound parameters. Lexer
 * splits the text into tokens and throws StoreError, with a 1-based position, on any fault.
 * FilterParser reads the tokens by recursive descent (Or over And over Primary). BindLiteral
 * appends each literal's value to params as it is met, so the values follow the order of the '?'
 * marks. TranslateSort reuses Lexer for a comma list of columns, and FilterQuote builds text
 * literals for callers.
 */
#include "store/Filter.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "store/StoreError.h"

namespace ombrix {
namespace {

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Double quotes inside a name are doubled, so a column named a"b is written "a""b".
std::string QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

enum class Tok { End, Column, Text, Number, Date, LParen, RParen, Op, And, Or, Comma, Asc, Desc };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // column name, text value, operator or number spelling
    // Offset of the token's first character, or the text length for End; Fail reports it plus one.
    size_t pos = 0;
    double dateDays = 0;
};

class Lexer {
public:
    Lexer(std::string_view src, const char* what) : src_(src), what_(what) {}

    [[noreturn]] void Fail(size_t pos, const std::string& why) const {
        throw StoreError("The " + std::string(what_) + " \"" + std::string(src_) +
                         "\" cannot be used: " + why + " at position " +
                         std::to_string(pos + 1) + ".");
    }

    Token Next() {
        while (i_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[i_]))) ++i_;
        Token t;
        t.pos = i_;
        // At the end of the text an End token is returned, and every later call returns End again.
        if (i_ >= src_.size()) return t;
        const char c = src_[i_];
        if (c == '[') {
            // Everything up to the next ']' is the name, spaces and other signs included; it is
            // matched against the column list only later.
            const size_t close = src_.find(']', i_ + 1);
            if (close == std::string_view::npos) Fail(i_, "unclosed column name");
            t.kind = Tok::Column;
            t.text = std::string(src_.substr(i_ + 1, close - i_ - 1));
            if (t.text.empty()) Fail(i_, "empty column name");
            i_ = close + 1;
        } else if (c == '\'') {
            t.kind = Tok::Text;
            size_t j = i_ + 1;
            for (;;) {
                if (j >= src_.size()) Fail(i_, "unclosed text");
                if (src_[j] == '\'') {
                    // Two quotes in a row stand for one quote inside the text, so 'it''s' gives
                    // it's; a single quote ends the literal.
                    if (j + 1 < src_.size() && src_[j + 1] == '\'') {
                        t.text += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                t.text += src_[j++];
            }
            i_ = j + 1;
        } else if (c == '#') {
            const size_t close = src_.find('#', i_ + 1);
            if (close == std::string_view::npos) Fail(i_, "unclosed date");
            t.kind = Tok::Date;
            t.dateDays = ParseDate(src_.substr(i_ + 1, close - i_ - 1), i_);
            i_ = close + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+') && i_ + 1 < src_.size() &&
                    std::isdigit(static_cast<unsigned char>(src_[i_ + 1])))) {
            size_t j = i_ + 1;
            bool dot = false;
            while (j < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[j])) ||
                                       (src_[j] == '.' && !dot))) {
                if (src_[j] == '.') dot = true;
                ++j;
            }
            t.kind = Tok::Number;
            t.text = std::string(src_.substr(i_, j - i_));
            if (t.text.back() == '.') Fail(i_, "incomplete number");
            i_ = j;
        } else if (c == '(' || c == ')' || c == ',') {
            t.kind = c == '(' ? Tok::LParen : c == ')' ? Tok::RParen : Tok::Comma;
            ++i_;
        } else if (c == '=' || c == '<' || c == '>') {
            t.kind = Tok::Op;
            t.text = c;
            ++i_;
            // A second character is joined only for <>, <= and >=. "=<" lexes as = followed by <,
            // which BindLiteral then refuses as not a value.
            if (i_ < src_.size() && ((c == '<' && (src_[i_] == '>' || src_[i_] == '=')) ||
                                     (c == '>' && src_[i_] == '='))) {
                t.text += src_[i_++];
            }
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            // A word runs over letters only, so "and1" ends before the digit. Only the four
            // keywords are accepted, in any case.
            size_t j = i_;
            while (j < src_.size() && std::isalpha(static_cast<unsigned char>(src_[j]))) ++j;
            const std::string_view word = src_.substr(i_, j - i_);
            if (IEquals(word, "and")) t.kind = Tok::And;
            else if (IEquals(word, "or")) t.kind = Tok::Or;
            else if (IEquals(word, "asc")) t.kind = Tok::Asc;
            else if (IEquals(word, "desc")) t.kind = Tok::Desc;
            else Fail(i_, "unknown word '" + std::string(word) + "'");
            i_ = j;
        } else {
            Fail(i_, std::string("unexpected character '") + c + "'");
        }
        return t;
    }

private:
    // y/m/d with an optional h:m or h:m:s; each part plain decimal digits.
    double ParseDate(std::string_view body, size_t pos) const {
        int parts[6] = {0, 0, 0, 0, 0, 0};
        size_t count = 0;
        size_t k = 0;
        auto skipBlanks = [&] {
            while (k < body.size() && body[k] == ' ') ++k;
        };
        skipBlanks();
        // Parts fill parts[] in order: three joined by '/', then, after blanks, up to three joined
        // by ':'. Thus y/m/d gives count 3, y/m/d h:m gives 5 and y/m/d h:m:s gives 6.
        while (count < 6) {
            const size_t start = k;
            while (k < body.size() && std::isdigit(static_cast<unsigned char>(body[k]))) ++k;
            // Each part needs one to six digits; with at most six, from_chars never overflows the
            // int.
            if (k == start || k - start > 6) Fail(pos, "malformed date");
            std::from_chars(body.data() + start, body.data() + k, parts[count]);
            ++count;
            if (k >= body.size()) break;
            const char sep = body[k];
            if (count < 3 && sep == '/') { ++k; continue; }
            if (count == 3 && sep == ' ') { skipBlanks(); if (k >= body.size()) break; continue; }
            if (count >= 4 && count < 6 && sep == ':') { ++k; continue; }
            Fail(pos, "malformed date");
        }
        skipBlanks();
        // An hour without minutes (count 4), fewer than three date parts, or text left after the
        // parts are all refused.
        if (k != body.size() || count < 3 || count == 4) Fail(pos, "malformed date");
        const DateTime t = DateTime::FromParts(parts[0], parts[1], parts[2], parts[3], parts[4],
                                               parts[5]);
        // A null result from FromParts is refused as an invalid date, except for exactly these
        // parts, which are let through even when the result reports null.
        const bool noDate = parts[0] == 1899 && parts[1] == 12 && parts[2] == 30 &&
                            parts[3] == 0 && parts[4] == 0 && parts[5] == 0;
        if (t.IsNull() && !noDate) Fail(pos, "invalid date");
        return t.Days();
    }

    std::string_view src_;
    const char* what_;
    size_t i_ = 0;
};

// Names match without regard to case and the first match wins; the column's own spelling, not the
// filter's, is what goes into the SQL.
const ColumnInfo* FindColumn(const std::vector<ColumnInfo>& columns, const std::string& name) {
    for (const ColumnInfo& c : columns) {
        if (IEquals(c.name, name)) return &c;
    }
    return nullptr;
}

class FilterParser {
public:
    FilterParser(std::string_view src, const std::vector<ColumnInfo>& columns)
        : lex_(src, "filter"), columns_(columns) {
        tok_ = lex_.Next();
    }

    TranslatedFilter Run() {
        // An empty or blank filter gives an empty sql, no params and equalitiesOnly left true; any
        // token left after one full condition is a failure.
        if (tok_.kind != Tok::End) {
            out_.sql = Or().sql;
            if (tok_.kind != Tok::End) lex_.Fail(tok_.pos, "unexpected text");
        }
        return std::move(out_);
    }

private:
    void Advance() { tok_ = lex_.Next(); }

    // A translated condition; `equals` names the column when it is one "[column] = value".
    struct Term {
        std::string sql;
        const ColumnInfo* equals = nullptr;
    };

    // Alternatives that all compare one column with '=' become one "column IN (...)": the
    // same rows, found by the column's index (or one hash per row) rather than by every
    // comparison in turn.
    Term Or() {
        std::vector<Term> terms{And()};
        while (tok_.kind == Tok::Or) {
            out_.equalitiesOnly = false;
            Advance();
            terms.push_back(And());
        }
        if (terms.size() == 1) return terms[0];
        bool oneColumn = true;
        // Merging needs every term to be a bare equality on the same column. FindColumn returns
        // the same entry whatever the case, so the pointers compare equal. "[Port] = 80 or [port]
        // = 443" gives "Port" IN (?,?), with 80 and 443 already in params in that order.
        for (const Term& t : terms) oneColumn = oneColumn && t.equals == terms[0].equals && t.equals;
        std::string sql;
        if (oneColumn) {
            sql = QuoteIdentifier(terms[0].equals->name) + " IN (";
            for (size_t i = 0; i < terms.size(); ++i) sql += i ? ",?" : "?";
            return {sql + ")"};
        }
        for (const Term& t : terms) sql += (sql.empty() ? "" : " OR ") + t.sql;
        return {sql};
    }

    Term And() {
        Term term = Primary();
        while (tok_.kind == Tok::And) {
            Advance();
            term.sql += " AND " + Primary().sql;
            // A conjunction is no longer a single equality, so it can never join an IN list.
            term.equals = nullptr;
        }
        return term;
    }

    Term Primary() {
        if (tok_.kind == Tok::LParen) {
            Advance();
            Term inner = Or();
            if (tok_.kind != Tok::RParen) lex_.Fail(tok_.pos, "missing ')'");
            Advance();
            // Parentheses keep the inner equality mark, so "([A] = 1) or [A] = 2" still merges; a
            // parenthesized OR of several terms carries none.
            return {"(" + inner.sql + ")", inner.equals};
        }
        if (tok_.kind != Tok::Column) lex_.Fail(tok_.pos, "a [column] is expected");
        const ColumnInfo* column = FindColumn(columns_, tok_.text);
        if (!column) lex_.Fail(tok_.pos, "no column named [" + tok_.text + "]");
        Advance();
        if (tok_.kind != Tok::Op) lex_.Fail(tok_.pos, "a comparison is expected");
        const std::string op = tok_.text;
        if (op != "=") out_.equalitiesOnly = false;
        Advance();
        BindLiteral(*column);
        return {QuoteIdentifier(column->name) + " " + op + " ?", op == "=" ? column : nullptr};
    }

    void BindLiteral(const ColumnInfo& column) {
        const Token lit = tok_;
        // Text literals fit only Text columns and dates only Date columns. Numbers fit every
        // column except Text, Date columns included.
        const bool text = column.type == FieldType::Text;
        switch (lit.kind) {
            case Tok::Text:
                if (!text) lex_.Fail(lit.pos, "a text cannot be compared with [" + column.name + "]");
                out_.params.emplace_back(lit.text);
                break;
            case Tok::Date:
                if (column.type != FieldType::Date)
                    lex_.Fail(lit.pos, "a date cannot be compared with [" + column.name + "]");
                out_.params.emplace_back(lit.dateDays);
                break;
            case Tok::Number: {
                if (text) lex_.Fail(lit.pos, "a number cannot be compared with [" + column.name + "]");
                // A number with a dot is bound as a double. One without a dot is bound as int64_t,
                // and a value outside that range is refused rather than rounded.
                if (lit.text.find('.') != std::string::npos) {
                    out_.params.emplace_back(std::strtod(lit.text.c_str(), nullptr));
                } else {
                    int64_t v = 0;
                    // from_chars accepts a leading '-' but not '+', so a plus sign is stepped
                    // over.
                    const char* b = lit.text.data() + (lit.text[0] == '+' ? 1 : 0);
                    const auto r = std::from_chars(b, lit.text.data() + lit.text.size(), v);
                    if (r.ec != std::errc()) lex_.Fail(lit.pos, "number out of range");
                    out_.params.emplace_back(v);
                }
                break;
            }
            default:
                lex_.Fail(lit.pos, "a value is expected");
        }
        Advance();
    }

    Lexer lex_;
    const std::vector<ColumnInfo>& columns_;
    Token tok_;
    TranslatedFilter out_;
};

}  // namespace

TranslatedFilter TranslateFilter(std::string_view filter, const std::vector<ColumnInfo>& columns) {
    return FilterParser(filter, columns).Run();
}

std::string TranslateSort(std::string_view sort, const std::vector<ColumnInfo>& columns) {
    Lexer lex(sort, "sort");
    std::string sql;
    Token t = lex.Next();
    // An empty or blank sort gives an empty string. Otherwise each column may carry ASC or DESC,
    // and columns are joined by ", ": "[Name] desc, [ID]" gives "Name" DESC, "ID".
    if (t.kind == Tok::End) return sql;
    for (;;) {
        if (t.kind != Tok::Column) lex.Fail(t.pos, "a [column] is expected");
        const ColumnInfo* column = FindColumn(columns, t.text);
        if (!column) lex.Fail(t.pos, "no column named [" + t.text + "]");
        if (!sql.empty()) sql += ", ";
        sql += QuoteIdentifier(column->name);
        t = lex.Next();
        if (t.kind == Tok::Asc || t.kind == Tok::Desc) {
            sql += t.kind == Tok::Asc ? " ASC" : " DESC";
            t = lex.Next();
        }
        if (t.kind == Tok::End) break;
        if (t.kind != Tok::Comma) lex.Fail(t.pos, "',' is expected");
        t = lex.Next();
    }
    return sql;
}

std::string FilterQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Quotes are doubled in the way the Lexer reads them back, so it's becomes 'it''s'.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

}  // namespace ombrix
