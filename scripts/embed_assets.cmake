# cmake -DASSETS=<file>|<file>... -DOUTPUT=<file.cpp> [-DHEADER=<dir/assets.hpp>] -P embed_assets.cmake
#
# Writes OUTPUT, a C++ source that defines for each file of ASSETS a function
# returning its bytes as they are, less a final line break (so that an
# editor adding or keeping one changes nothing): page.css gives
# std::string_view duv::page_css(), declared in HEADER (report/assets.hpp
# when not given), whose folder's assets/ holds the files.
if(NOT HEADER)
  set(HEADER "report/assets.hpp")
endif()
get_filename_component(header_dir "${HEADER}" DIRECTORY)
string(REPLACE "|" ";" files "${ASSETS}")
set(arrays "")
set(functions "")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" id)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "0a$" "" hex "${hex}")
  string(LENGTH "${hex}" length)
  if(length EQUAL 0)
    message(FATAL_ERROR "${file} is empty")
  endif()
  string(APPEND arrays "constexpr unsigned char k_${id}[] = {")
  foreach(at RANGE 0 ${length} 32)  # 16 bytes a line
    if(at LESS length)
      string(SUBSTRING "${hex}" ${at} 32 line)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," line "${line}")
      string(APPEND arrays "\n    ${line}")
    endif()
  endforeach()
  string(APPEND arrays "};\n")
  string(APPEND functions "std::string_view ${id}() {\n"
         "  return {reinterpret_cast<const char*>(k_${id}), sizeof k_${id}};\n}\n")
endforeach()
string(CONCAT text
       "// Made by scripts/embed_assets.cmake from src/${header_dir}/assets/: edit those.\n"
       "#include \"${HEADER}\"\n\nnamespace duv {\nnamespace {\n\n"
       "${arrays}\n}  // namespace\n\n${functions}\n}  // namespace duv\n")
file(WRITE "${OUTPUT}" "${text}")
