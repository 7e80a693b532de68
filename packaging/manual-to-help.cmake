# Makes the text of "quillo --help" from the manual page, so the two never
# differ: the one-line description of 名称, the usage of 概要, and the section
# 选项 (each ".TP" / ".B option" / text entry, then its closing paragraph).
# Run as: cmake -DMANUAL=<quillo.1> -DOUTPUT=<source.cpp> -P manual-to-help.cmake
# The source defines quillo::HelpText() (app/help_text.h).
file(STRINGS "${MANUAL}" lines ENCODING UTF-8)

# roff to plain text: font changes dropped, "\-" a hyphen.
function(plain out text)
  string(REGEX REPLACE "\\\\f[BIRP]" "" text "${text}")
  string(REPLACE "\\-" "-" text "${text}")
  string(REGEX REPLACE "^\\.B[IR]? " "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(section "")
set(name "")
set(usage "")
set(options "")
set(after "")
set(in_entry FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.\\\\\"")
    continue()  # a comment
  elseif(line MATCHES "^\\.SH (.*)$")
    set(section "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(section STREQUAL "名称")
    string(REGEX REPLACE "^.* \\\\- " "" name "${line}")
  elseif(section STREQUAL "概要")
    plain(text "${line}")
    string(APPEND usage " ${text}")
  elseif(section STREQUAL "选项")
    if(line STREQUAL ".TP")
      set(in_entry TRUE)
      set(want_option TRUE)
    elseif(line STREQUAL ".PP")
      set(in_entry FALSE)
    elseif(in_entry AND want_option)
      plain(text "${line}")
      string(APPEND options "  ${text}\n")
      set(want_option FALSE)
    elseif(in_entry)
      plain(text "${line}")
      string(APPEND options "      ${text}\n")
    else()
      plain(text "${line}")
      string(APPEND after "${text}\n")
    endif()
  endif()
endforeach()
string(STRIP "${usage}" usage)
if(name STREQUAL "" OR usage STREQUAL "" OR options STREQUAL "")
  message(FATAL_ERROR "${MANUAL}: no 名称, 概要 or 选项 section in the expected form")
endif()

set(help "用法：${usage}\n${name}\n\n选项：\n${options}\n${after}")
file(WRITE "${OUTPUT}.tmp"
  "// Made from the manual page quillo.1 by manual-to-help.cmake at build time.\n"
  "#include \"app/help_text.h\"\n\n"
  "namespace quillo {\n"
  "const char* HelpText() {\n"
  "  return R\"QUILLO_HELP(${help})QUILLO_HELP\";\n"
  "}\n"
  "}  // namespace quillo\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
