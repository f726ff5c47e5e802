// Capsule names as C string literals that the compiler reads back byte for
// byte, in strict ISO modes too:
//
//   core:init.4th      "core:init.4th"
//   say "hi"\x         "say \"hi\"\\x"
//   caf<C3><A9>.4th    "caf\xc3\xa9.4th"
//   <C3>a              "\xc3""a"     a hex digit would extend the escape
//   why??/             "why?\?/"     no trigraph may form
#pragma once

#include <string>
#include <string_view>

namespace podwright {

std::string c_string_literal(std::string_view name);

}  // namespace podwright
