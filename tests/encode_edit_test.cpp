// --edit: a source as a person writes it. Every message with its line and
// column; the forms a person uses read as korvel's own; and listings edited
// as a person would (blanks, case, number forms, CR LF, colons) give the
// image of the unedited listing.
#include "encode_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

using zeb::Bytes;
using zebtest::encodetext;
using zebtest::listing;

// One faulty line and the single message it must give. Both are without a line end, which the test
// adds.
struct TError {
    std::string iLine;
    std::string iMessage; // as messages() writes it
};

// One case for each message; the second line shows that a line after an
// error is still read.
const TError KERRORS[] = {
    {"\tjunk x", "1:9: error: unknown instruction 'junk'"},
    {"\tld q,5", "1:12: error: no form of 'ld' takes 'q,5'"},
    {"\tjp", "1:11: error: no form of 'jp' is without operands"},
    {"\tend 5", "1:13: error: cannot read '5' as an operand"},
    {"\tld a,5<3", "1:14: error: cannot read '5<3' as an operand"},
    {"\tjp TOOLONGNAME", "1:12: error: name 'TOOLONGNAME' is longer than six characters"},
    {"SEVENTH nop", "1:1: error: name 'SEVENTH' is longer than six characters"},
    {"\tld a,70000", "1:14: error: number '70000' is out of range: at most 65535 (#ffff)"},
    {"\tld hl,#10000", "1:15: error: number '#10000' is out of range: at most 65535 (#ffff)"},
    {"\tld a,%111111111",
     "1:14: error: binary number '%111111111' is out of range: at most %11111111"},
    {"\tld a,1+2+3", "1:17: error: a second operator '+': an operand holds one at most"},
    {"\tld b,(5+3)*2", "1:14: error: parenthesis '(' that the image cannot hold"},
    {"\torg 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17",
     "1:52: error: 'org' holds at most 16 items in 67 characters, and a second line would "
     "change what it means: give each value a line of its own, from '17'"},
    {"\tdb 'ABCDEFGHIJKLMNOPQR'",
     "1:12: error: a string of 18 bytes, 'ABCDEFGHIJKLMNOPQR': a string holds 17 at most"},
    {"\tdb 'abc", "1:12: error: no closing quote for the string 'abc'"},
    {"\tdb 'a\tb'", "1:14: error: byte #09 in a string: write it as #09 outside the quotes"},
    {"A+B nop", "1:1: error: label 'A+B' is not a name"},
    {"\tdb", "1:9: error: 'db' needs at least one item"},
    {"\tdb 1,,2", "1:14: error: an operand is missing"},
    {"\tld a,12x", "1:14: error: '12x' is not a number"},
    {"\tnop ;" + std::string(130, 'c'),
     "1:1: error: the record needs 133 bytes, 6 more than the 127 a record holds; shorten the "
     "comment (130 bytes)"},
    {"\tdb 'ABCDEFGHIJKLMNOPQ','ABCDEFGHIJKLMNOPQ','ABCDEFGHIJKLMNOPQ' ;" + std::string(72, 'c'),
     "1:1: error: the record needs 128 bytes, 1 more than the 127 a record holds; shorten the "
     "comment (72 bytes)"},
};

// Columns count tabs to stops of eight: in "\tjp" the word stands at 9 and 10, and the missing
// operand is reported at 11, right after it. Errors on a label or on the size of the whole record
// are placed at column 1.
TEST(EncodeEdit, EachMessageNamesItsLineAndColumn) {
    for (const TError& each : KERRORS) {
        // The true turns --edit on. The ret on the second line is correct, so it adds no message
        // of its own.
        const zebtest::TEncodeRun run = encodetext(each.iLine + "\n\tret\n", true);
        EXPECT_EQ(run.iResult, KENCODE_ERRORS) << each.iLine;
        // The whole text is compared, so a second message or a stray warning for the same line
        // fails too.
        EXPECT_EQ(zebtest::messages(run.iEncoded), each.iMessage + "\n") << each.iLine;
        EXPECT_EQ(run.iEncoded.iErrors, 1U);
        // Two lines counted with one error show that the faulty line did not end the reading.
        EXPECT_EQ(run.iEncoded.iLines, 2U);
    }
}

TEST(EncodeEdit, TheTableHasRoomForSoManySymbols) {
    // With 65280 names the next id reads as a binary number in an operand;
    // 65535 names fill a table whose count has two bytes.
    std::string names;
    // Each name is a label alone on its line. The longest, N65280, has six characters, just the
    // most a name may have. They take the ids 0 to 65279, so the next new name gets 65280.
    for (int i = 1; i <= 0xFF00; ++i) {
        names += "N" + std::to_string(i) + "\n";
    }
    // LAST is new and stands in an operand, where its id matters. This has to run before names
    // grows further.
    const zebtest::TEncodeRun operand = encodetext(names + "\tjp\tLAST\n", true);
    EXPECT_EQ(zebtest::messages(operand.iEncoded),
              "65281:1: error: 'LAST' has an id from 65280 up, which an operand reads as a binary "
              "number\n");
    // Goes on in the same string up to 65535 names. As labels, the ids from 65280 up are accepted.
    for (int i = 0xFF01; i <= 0xFFFF; ++i) {
        names += "N" + std::to_string(i) + "\n";
    }
    // MORE is name 65536, one more than a count of two bytes can tell, and it is refused although
    // it is only a label.
    const zebtest::TEncodeRun full = encodetext(names + "MORE\n", true);
    EXPECT_EQ(zebtest::messages(full.iEncoded),
              "65536:1: error: more symbols than a table holds (65535): no id for 'MORE'\n");
    // The same table without MORE is full but valid, so the limit is exact.
    EXPECT_EQ(encodetext(names, true).iResult, KENCODE_OK);
}

// Two spellings of one line, both without a line end.
struct TForm {
    std::string iSource;  // as a person writes it
    std::string iListing; // as korvel lists it
};

// Some rows show how a number is brought to its listed form: 05H and #0005 both become #05, %101
// is filled up to the eight digits %00000101, and 007 is the decimal 7. Strings keep their quotes
// and case, and names their case, while instructions and registers turn to small letters.
const TForm KFORMS[] = {
    {"  LD   A , ( IX + 05H )", "\tld\ta,(ix+#05)"},
    {"\tex af,af'\t; swap", "\tex\taf,af'\t\t\t; swap"},
    {"\tRST 38h", "\trst\t#38"},
    {"LOOP: nop", "LOOP\tnop"},
    {"loop\tdjnz loop", "loop\tdjnz\tloop"},
    {" ld a,ixh", "\tld\ta,xh"},
    {" ld hl,0x1F", "\tld\thl,#1f"},
    {" ld hl,$1234", "\tld\thl,#1234"},
    {" ld hl,#0005", "\tld\thl,#05"},
    {" db 007,%101", "\tdb\t7,%00000101"},
    {" db 'A',13,10", "\tdb\t'A',13,10"},
    {" db 'A', #0D", "\tdb\t'A',#0d"},
    {" jp $", "\tjp\t$"},
    {" Db \"Hi\"", "\tdb\t\"Hi\""},
    {" cp ';'\t;semicolon", "\tcp\t';'\t\t;semicolon"},
    {"; a line of its own", "; a line of its own"},
    {"   ; a comment alone", "\t\t\t\t; a comment alone"},
    {"", ""},
    {"S1????:02 01 ", "S1????:02 01 "},
    {" END", "\tend"},
    // The text between the two operands inside the displacement's string.
    {" ld (ix+'),'),5", "\tld\t(ix+'),'),5"},
};

TEST(EncodeEdit, APersonsFormsReadAsKorvelsOwn) {
    for (const TForm& each : KFORMS) {
        // Without the second argument the line is read as korvel's own listing, which gives the
        // image to compare with. If this fails the row itself is wrong, so the test stops.
        const zebtest::TEncodeRun exact = encodetext(each.iListing + "\n");
        ASSERT_EQ(exact.iResult, KENCODE_OK) << each.iListing;
        // The same image is expected for both line ends, so the CR must not get into a comment or
        // a text line.
        for (const char* end : {"\n", "\r\n"}) {
            const zebtest::TEncodeRun edit = encodetext(each.iSource + end, true);
            ASSERT_EQ(edit.iResult, KENCODE_OK) << each.iSource << zebtest::messages(edit.iEncoded);
            EXPECT_EQ(edit.iImage, exact.iImage) << each.iSource;
            // The way back: the image made from the person's form must list as korvel's. Equal
            // images alone would not show that iListing is spelled as korvel spells it.
            EXPECT_EQ(listing(edit.iImage), each.iListing + "\n");
        }
    }
    // A label's colon is a plain spelling, and needs no blank after it.
    EXPECT_EQ(zebtest::messages(encodetext("LOOP: nop\n", true).iEncoded), "");
    // Read without the blank, the colon still ends the label, and the nop after it is an
    // instruction.
    EXPECT_EQ(encodetext("LOOP:nop\n", true).iImage, encodetext("LOOP\tnop\n").iImage);
}

// --- A person's edits of a listing ------------------------------------------------

bool wordchar(char c) {
    // The cast is needed because isalnum is undefined for a negative char. The three signs belong
    // to names, so a word that holds one is not cut there.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '?';
}

// Rewrites a listing line by line in ways that must leave its image as it is. line() splits a line
// into label, instruction, operands and comment, and operands() rewrites the third with hexform(),
// anycase() and blanks() as helpers. Every choice draws from iRandom, so one more draw anywhere
// changes all the cases after it.
struct TMutator {
    // Shared with the maker of the random images: one generator, and one seed, for the whole run.
    std::mt19937& iRandom;
    // Colons added since the test last set it to 0. It is only shown when a check fails.
    int iColons;

    // A number from 0 to aBound - 1. aBound must be at least 1: for 0 the subtraction wraps round,
    // and the result could be any unsigned number.
    unsigned below(unsigned aBound) {
        return std::uniform_int_distribution<unsigned>(0, aBound - 1)(iRandom);
    }

    // One to three characters, each a tab one time in three. It is never empty, so it can stand
    // where two fields must stay apart.
    std::string blanks() {
        std::string out(1 + below(3), ' ');
        for (char& each : out) {
            each = below(3) == 0 ? '\t' : ' ';
        }
        return out;
    }

    // Raises each letter half of the time and lowers none, so letters that are large already stay
    // so.
    std::string anycase(std::string aWord) {
        for (char& each : aWord) {
            if (below(2) == 0) {
                each = static_cast<char>(std::toupper(static_cast<unsigned char>(each)));
            }
        }
        return aWord;
    }

    // A hexadecimal number as #1F, 1Fh, 0x1F or $1F, in either case.
    std::string hexform(const std::string& aDigits) {
        const std::string digits = anycase(aDigits);
        switch (below(4)) {
        case 0:
            return "#" + digits;
        case 1:
            // With h at its end a number must start with a digit, or it would read as a name: ff
            // becomes 0ffh, while 1f needs no zero and becomes 1fh.
            return (std::isalpha(static_cast<unsigned char>(digits[0])) != 0 ? "0" : "") + digits +
                   (below(2) == 0 ? "h" : "H");
        case 2:
            return "0x" + digits;
        default:
            return "$" + digits;
        }
    }

    // The operand field: registers and conditions in any case, the index
    // halves as ixh and the like, numbers in the other forms, blanks around
    // commas and operators; strings, characters and names as they are.
    std::string operands(const std::string& aText) {
        // The lookup is by exact case, and these are the spellings korvel lists. A word that is
        // not here is taken for a name and copied unchanged.
        static const std::set<std::string> registers = {
            "a",  "b",  "c",  "d",  "e",  "h",   "l",  "i",  "r",  "t",
            "hl", "bc", "de", "sp", "af", "af'", "ix", "iy", "xh", "xl",
            "yh", "yl", "nz", "z",  "nc", "po",  "pe", "p",  "m"};
        std::string out;
        std::size_t i = 0;
        // Each turn takes one piece of the text. The order of the branches matters: strings come
        // first, so that a # or a comma between quotes is not taken for a number or a separator.
        while (i < aText.size()) {
            const char c = aText[i];
            // Looks at the source text and not at out, where blanks may have been added already.
            const bool afterword = i != 0 && wordchar(aText[i - 1]);
            if (c == '\'' || c == '"') {
                const std::size_t close = aText.find(c, i + 1);
                out += aText.substr(i, close + 1 - i);
                i = close + 1;
            } else if (aText.compare(i, 17, "!!MissingSymbol!!") == 0) {
                // Copied whole, because its exclamation marks are in the list of operators below
                // and could otherwise get blanks around them.
                out += aText.substr(i, 17);
                i += 17;
            } else if (c == '#') {
                // Right after a word ("(ix#05)") only the # form keeps the
                // number apart from it.
                std::size_t j = i + 1;
                while (j < aText.size() &&
                       std::isxdigit(static_cast<unsigned char>(aText[j])) != 0) {
                    ++j;
                }
                const std::string digits = aText.substr(i + 1, j - i - 1);
                // For example, the other forms would turn "ix#05" into "ix05h", which is a single
                // word.
                out += afterword ? "#" + anycase(digits) : hexform(digits);
                i = j;
            } else if (c == '%' && i + 1 < aText.size() && aText[i + 1] != 's') {
                // A "%s" does not come here: the sign is copied by the last branch and the s as a
                // word.
                std::size_t j = i + 1;
                while (j < aText.size() && (aText[j] == '0' || aText[j] == '1')) {
                    ++j;
                }
                const std::string bits = aText.substr(i + 1, j - i - 1);
                const std::size_t one = bits.find('1');
                // Drops the leading zeros that korvel writes: %00000101 becomes %101. When no
                // digit is 1, a single 0 stays, so there is still a number.
                out += "%" + (one == std::string::npos ? "0" : bits.substr(one));
                i = j;
            } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 && !afterword) {
                std::size_t j = i;
                while (j < aText.size() &&
                       std::isdigit(static_cast<unsigned char>(aText[j])) != 0) {
                    ++j;
                }
                // Up to two zeros in front: 7 may become 007, which must still be read as decimal.
                out += std::string(below(3), '0') + aText.substr(i, j - i);
                i = j;
            } else if (wordchar(c)) {
                std::size_t j = i;
                while (j < aText.size() && wordchar(aText[j])) {
                    ++j;
                }
                // Without this the quote would be left for the next turn, which would take it for
                // the start of a string.
                if (aText.compare(i, j - i, "af") == 0 && j < aText.size() && aText[j] == '\'') {
                    ++j; // af' is one word
                }
                std::string word = aText.substr(i, j - i);
                if (registers.count(word) != 0) {
                    // Only xh, xl, yh and yl pass: ix and iy have two letters too but begin with
                    // i. So xh may become ixh.
                    if (word.size() == 2 && (word[0] == 'x' || word[0] == 'y') && below(2) == 0) {
                        word = "i" + word;
                    }
                    word = anycase(word);
                }
                out += word;
                i = j;
            } else {
                // Blanks around commas and operators only: elsewhere they
                // would part one operand in two.
                const bool op = std::string_view("+-*/&!@<>").find(c) != std::string_view::npos;
                // A comma may get a blank on either side each time, an operator only half of the
                // time. Other signs, such as parentheses, are copied as they are.
                if (c == ',' || (op && below(2) == 0)) {
                    out += std::string(below(2), ' ') + c + std::string(below(2), ' ');
                } else {
                    out += c;
                }
                ++i;
            }
        }
        return out;
    }

    // Takes one line of korvel's listing, without its end, and relies on the tabs that the listing
    // puts between its fields.
    std::string line(const std::string& aLine) {
        const std::size_t tab = aLine.find('\t');
        // Text lines and dumps stay as they are.
        if (aLine.rfind("; ", 0) == 0) {
            return aLine;
        }
        if (tab == std::string::npos) {
            if (!aLine.empty() && aLine.find('?') == std::string::npos && below(2) == 0) {
                ++iColons;
                return aLine + ":"; // a label alone
            }
            return aLine;
        }
        std::string label = aLine.substr(0, tab);
        if (!label.empty() && below(3) == 0) {
            ++iColons;
            label += ":";
        }
        std::string rest = aLine.substr(tab);
        std::string comment;
        // A comment follows at least two tabs, so the semicolon in "cp\t';'\t\t;semicolon" is not
        // taken for its start.
        const std::size_t lead = rest.find("\t\t;");
        if (lead != std::string::npos) {
            comment = rest.substr(lead + 3);
            rest = rest.substr(0, lead);
        }
        // The blanks are added after an empty label too: an instruction at the very start of the
        // line would be read as a label.
        std::string out = label + blanks();
        const std::size_t start = rest.find_first_not_of('\t');
        if (start != std::string::npos) {
            std::string body = rest.substr(start);
            // A comment may have more than two tabs before it. In "ex\taf,af'\t\t\t; swap" the
            // search above stops at the last two, and the first is left here at the end of the
            // operands.
            while (!body.empty() && body.back() == '\t') {
                body.pop_back();
            }
            // When there are no operands gap is npos, and the whole body is the instruction.
            const std::size_t gap = body.find('\t');
            out += anycase(body.substr(0, gap));
            if (gap != std::string::npos) {
                out += blanks() + operands(body.substr(gap + 1));
            }
        }
        if (lead != std::string::npos) {
            // The comment goes back unchanged, as its text is part of the image.
            out += blanks() + ";" + comment;
        }
        return out;
    }
};

TEST(EncodeEdit, APersonsEditsGiveTheUneditedImage) {
    // A fixed seed, so a failing case comes again on the next run.
    std::mt19937 random(424242);
    TMutator mutator{random, 0};
    for (int i = 0; i < 2000; ++i) {
        const Bytes image = zebtest::canonicalimage(random, true);
        const std::string text = listing(image);
        // Drawn once for each listing, so its lines all have the same end.
        const bool crlf = mutator.below(2) == 0;
        std::string edited;
        mutator.iColons = 0;
        std::size_t start = 0;
        // Relies on a line end after the last line too, as listing() gives it.
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            edited += mutator.line(text.substr(start, end - start)) + (crlf ? "\r\n" : "\n");
            start = end + 1;
        }
        const zebtest::TEncodeRun run = encodetext(edited, true);
        ASSERT_EQ(run.iResult, KENCODE_OK) << zebtest::messages(run.iEncoded) << edited;
        // Stops at the first image that differs and prints the edited text, which is what is
        // needed to repeat the case by hand.
        ASSERT_EQ(run.iImage, image) << edited;
        // Colons are plain spellings; a random listing's names and ends warn
        // as any source's would, and nothing else does.
        std::string other;
        // The three kinds are known by parts of their text, so a change to the wording of these
        // warnings has to be made here as well.
        for (const TDiagnostic& each : run.iEncoded.iDiagnostics) {
            const bool check = each.iText.find("is defined twice") != std::string::npos ||
                               each.iText.find("is used but never defined") != std::string::npos ||
                               each.iText.find("a line after 'end'") != std::string::npos;
            if (!check) {
                other += each.iText + "\n";
            }
        }
        EXPECT_EQ(other, "") << mutator.iColons << " colons\n" << edited;
    }
}

} // namespace
