// Decorated C++ names shown undecorated, by LLVM's demanglers.

#include <gtest/gtest.h>

#include "analysis/text/Demangler.h"

namespace {

struct DemangleCase {
    const char* m_szName;
    std::string m_strDecorated;
    std::string m_strUndecorated;  // empty: left alone
};

class DemanglerTest : public ::testing::TestWithParam<DemangleCase> {};

TEST_P(DemanglerTest, UndecoratesWhatItUnderstands) {
    EXPECT_EQ(CDemangler::Undecorate(GetParam().m_strDecorated), GetParam().m_strUndecorated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemanglerTest,
    ::testing::Values(DemangleCase{"Msvc", "?Foo@@YAXH@Z", "void __cdecl Foo(int)"},
                      DemangleCase{"MsvcMember", "?Get@Widget@@QAEHXZ",
                                   "public: int __thiscall Widget::Get(void)"},
                      DemangleCase{"Itanium", "_Z3fooi", "foo(int)"},
                      DemangleCase{"ItaniumOf32BitSymbol", "__Z3fooi", "foo(int)"},
                      DemangleCase{"ItaniumNested", "_ZN2ns6Widget3getEv", "ns::Widget::get()"},
                      DemangleCase{"PlainC", "GetProcAddress", ""},
                      DemangleCase{"BrokenItanium", "_Z3", ""},
                      DemangleCase{"BrokenMsvc", "?@@", ""}, DemangleCase{"Empty", "", ""},
                      // A name from a file can be anything: a very long one is left alone.
                      DemangleCase{"TooLong", "_Z" + std::string(5000, 'P') + "i", ""}),
    [](const auto& p) { return std::string(p.param.m_szName); });

}  // namespace
