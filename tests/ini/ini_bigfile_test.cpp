// A file far larger than the read buffers (a few thousand sections, lines of
// many lengths, CR LF sections, one line longer than a block): lookups,
// enumerations, the exact stream positions of the searches, and changes,
// each compared with what the plain text says.
#include <string>
#include <vector>

#include "tests/ini/ini_fixture.h"

namespace {

using hctest::IniTest;

constexpr int kSections = 2000;
constexpr int kVariables = 4;
constexpr int kLongAt = 1000;  // the section holding a line longer than a block

std::string SectionName(int s) {
    return "sec_" + std::to_string(s);
}

std::string EndOf(int s) {
    return s % 5 == 0 ? "\r\n" : "\n";
}

std::string ValueOf(int s, int v) {
    return std::string(static_cast<size_t>((s * 7 + v * 13) % 230), static_cast<char>('a' + v)) +
           std::to_string(s);
}

std::string Header(int s) {
    return "[" + SectionName(s) + "]" + EndOf(s);
}

std::string VariableLine(int s, int v) {
    return "v_" + std::to_string(v) + "=" + ValueOf(s, v) + EndOf(s);
}

const std::string kLongValue(150000, 'L');

std::string Generate() {
    std::string text = "# generated\n";
    for (int s = 0; s < kSections; ++s) {
        text += Header(s);
        if (s % 3 == 0) text += "# comment of " + SectionName(s) + EndOf(s);
        for (int v = 0; v < kVariables; ++v) text += VariableLine(s, v);
        if (s == kLongAt) text += "long=" + kLongValue + "\n";
        text += EndOf(s);
    }
    return text;
}

class BigFile : public IniTest {
  protected:
    void SetUp() override {
        IniTest::SetUp();
        text_ = Generate();
        ASSERT_GT(text_.size(), 600000u);
    }
    // Offset of the first occurrence of `piece` at or after `from`.
    int64_t At(const std::string &piece, size_t from = 0) const {
        size_t at = text_.find(piece, from);
        EXPECT_NE(at, std::string::npos) << piece;
        return static_cast<int64_t>(at);
    }
    std::string text_;
};

TEST_F(BigFile, LookupsFindEveryValue) {
    Open(text_);
    for (int s = 0; s < kSections; s += 97) {
        for (int v = 0; v < kVariables; ++v) {
            char *value = nullptr;
            ASSERT_EQ(IniReadVariable(h_, SectionName(s).c_str(),
                                      ("v_" + std::to_string(v)).c_str(), &value),
                      0u)
                << SectionName(s);
            EXPECT_EQ(std::string(value), ValueOf(s, v));
        }
    }
    char *value = nullptr;
    ASSERT_EQ(IniReadVariable(h_, SectionName(kLongAt).c_str(), "long", &value), 0u);
    EXPECT_EQ(std::string(value), kLongValue);
    ASSERT_EQ(IniReadVariable(h_, SectionName(kSections - 1).c_str(), "v_3", &value), 0u);
    EXPECT_EQ(std::string(value), ValueOf(kSections - 1, 3));
}

TEST_F(BigFile, EnumerationsVisitEverything) {
    Open(text_);
    char name[64] = "";
    int n = 0;
    for (;; ++n) {
        ASSERT_EQ(IniNextSection(h_, n == 0 ? nullptr : name, name, sizeof name), 0u);
        if (name[0] == '\0') break;
        ASSERT_EQ(std::string(name), SectionName(n));
    }
    EXPECT_EQ(n, kSections);
    std::vector<std::string> names;
    std::string previous;
    for (;;) {
        ASSERT_EQ(IniNextVariable(h_, SectionName(kLongAt).c_str(),
                                  names.empty() ? nullptr : previous.c_str(), name, sizeof name),
                  0u);
        if (name[0] == '\0') break;
        names.push_back(previous = name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"v_0", "v_1", "v_2", "v_3", "long"}));
}

TEST_F(BigFile, SearchesStandWhereTheTextSays) {
    Open(text_);
    for (int s : {3, 500, kLongAt, kLongAt + 1, kSections - 1}) {
        SCOPED_TRACE(SectionName(s));
        int32_t found = 0;
        int64_t offset = -1;
        ASSERT_EQ(IniFindSection(h_, nullptr, &found, &offset), 0u);
        ASSERT_EQ(IniFindSection(h_, SectionName(s).c_str(), &found, &offset), 0u);
        ASSERT_EQ(found, 1);
        const int64_t header = At(Header(s));
        EXPECT_EQ(offset, header);
        EXPECT_EQ(ftello(h_->file), header + static_cast<int64_t>(Header(s).size()));
        char *value = nullptr;
        ASSERT_EQ(IniFindVariable(h_, "v_2", &found, &value), 0u);
        ASSERT_EQ(found, 1);
        const int64_t line = At(VariableLine(s, 2), header);
        EXPECT_EQ(ftello(h_->file), line);
        // A miss stands after the section's last variable line.
        ASSERT_EQ(IniFindVariable(h_, "none", &found, &value), 0u);
        ASSERT_EQ(found, 0);
        int64_t after = At(VariableLine(s, 3), header) + VariableLine(s, 3).size();
        if (s == kLongAt) after = At("long=", header) + 5 + kLongValue.size() + 1;
        EXPECT_EQ(ftello(h_->file), after);
        // The entry reader goes on from there: the section is over.
        char n[16] = "keep", v[16] = "keep";
        ASSERT_EQ(IniNextEntry(h_, n, sizeof n, v, sizeof v), 0u);
        EXPECT_STREQ(n, "keep");
    }
}

TEST_F(BigFile, ChangesKeepEveryOtherByte) {
    Open(text_, 1);
    std::string want = text_;
    // Replace a variable far into the file.
    const int s = 1500;
    ASSERT_EQ(IniWriteVariable(h_, SectionName(s).c_str(), "v_1", "new value"), 0u);
    int64_t at = At(VariableLine(s, 1), At(Header(s)));
    want.replace(at, VariableLine(s, 1).size(), "v_1=new value\n");
    ASSERT_EQ(File(), want);
    // A new name after the long line.
    ASSERT_EQ(IniWriteVariable(h_, SectionName(kLongAt).c_str(), "added", "1"), 0u);
    at = want.find("long=" + kLongValue + "\n") + 5 + kLongValue.size() + 1;
    want.insert(at, "added=1\n");
    ASSERT_EQ(File(), want);
    // Delete the long line and a whole late section.
    ASSERT_EQ(IniDeleteVariable(h_, SectionName(kLongAt).c_str(), "long"), 0u);
    want.erase(want.find("long=" + kLongValue + "\n"), 5 + kLongValue.size() + 1);
    ASSERT_EQ(File(), want);
    ASSERT_EQ(IniDeleteSection(h_, SectionName(1998).c_str()), 0u);
    const size_t from = want.find(Header(1998)), to = want.find(Header(1999));
    want.erase(from, to - from);
    EXPECT_EQ(File(), want);
}

}  // namespace
