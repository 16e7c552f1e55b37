# Markdown to the plain text Notepad shows: the release's README.txt is made
# from docs/user-guide.md, the one text of the users' guide.
#
# Headings become lines underlined with = (the title, which gets the version),
# - and ~; code spans, ** and links lose their markers (a link keeps its
# text); indented code blocks stay as they are; lines end in CRLF, as
# Notepad before Windows 10 shows a file with Unix line ends as one line.
# Tables and fenced code have no plain form here: the guide does without.

function(ambrelt_markdown_to_text markdown output version)
  file(READ ${markdown} content)
  string(REPLACE "\r" "" content "${content}")
  # The text becomes a CMake list of lines: its own ';' and brackets would
  # split or join list items, so they travel as control characters.
  string(ASCII 1 semicolon)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(REPLACE ";" "${semicolon}" content "${content}")
  string(REPLACE "[" "${open_bracket}" content "${content}")
  string(REPLACE "]" "${close_bracket}" content "${content}")
  string(REGEX REPLACE "\n$" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")

  set(text "")
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    string(REPLACE "${semicolon}" ";" line "${line}")
    string(REPLACE "${open_bracket}" "[" line "${line}")
    string(REPLACE "${close_bracket}" "]" line "${line}")
    if(line MATCHES "^    ")
      string(APPEND text "${line}\n")
      continue()
    endif()
    if(line MATCHES "^ *(\\||```)")
      message(FATAL_ERROR "${markdown}:${line_number}: a table or fenced code has no plain-text form in README.txt: "
                          "write a list or an indented block")
    endif()
    string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" line "${line}")
    string(REPLACE "`" "" line "${line}")
    string(REPLACE "**" "" line "${line}")
    if(line MATCHES "^(#+) +(.*)$")
      string(LENGTH "${CMAKE_MATCH_1}" level)
      set(heading "${CMAKE_MATCH_2}")
      if(level EQUAL 1)
        string(APPEND heading ", version ${version}")
        set(underline "=")
      elseif(level EQUAL 2)
        set(underline "-")
      else()
        set(underline "~")
      endif()
      string(LENGTH "${heading}" width)
      string(REPEAT "${underline}" ${width} rule)
      string(APPEND text "${heading}\n${rule}\n")
      continue()
    endif()
    string(APPEND text "${line}\n")
  endforeach()

  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()
