#pragma once

namespace zs::bench::vocabulary {

// Terms that the generated tree holds in known measure, shared by the generator and
// the queries of the benchmark so that each query finds what its label says.
inline constexpr char kCommonTerm[] = "report"; // in about one name of 10
inline constexpr char kRareTerm[] = "zephyr";   // in about one name of 3000
inline constexpr char kOneCharTerm[] = "r";     // the first keystrokes toward kCommonTerm
inline constexpr char kTwoCharTerm[] = "re";
inline constexpr char kChineseTwoChars[] = "照片";
inline constexpr char kChineseThreeChars[] = "计划书";
inline constexpr char kGlob[] = "*.pdf";
inline constexpr char kRegex[] = "^(IMG|DSC)_?[0-9]{4}\\.(jpe?g|png|heic)$";

} // namespace zs::bench::vocabulary
