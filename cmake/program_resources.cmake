# What makes a program a proper Windows file: an application manifest and a
# version resource, generated from the templates beside this file.
#
# add_program_resources(TARGET DESCRIPTION text [UTF8_CODE_PAGE])
#   The manifest declares the Windows versions the programs are built for and
#   the current common controls (message boxes in the system's current
#   style); it sets no DPI awareness, so the system scales a window rather
#   than the program sizing it anew. UTF8_CODE_PAGE makes UTF-8 the process
#   code page (Windows 10 1903 and later; older systems ignore it): every
#   ANSI call of the program, its command line included, then takes any
#   character Windows can name. The version resource gives the description,
#   the product's name (PRODUCT_NAME) and version (the project's), and the
#   file's original name, which Explorer's Properties show.
enable_language(RC)

function(add_program_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "UTF8_CODE_PAGE" "DESCRIPTION" "")
  set(PROGRAM_NAME ${target})
  set(PROGRAM_DESCRIPTION "${ARG_DESCRIPTION}")
  set(PROGRAM_WINDOWS_SETTINGS "")
  if(ARG_UTF8_CODE_PAGE)
    set(PROGRAM_WINDOWS_SETTINGS [=[
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>
    </windowsSettings>
  </application>
]=])
  endif()
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc)
  set(PROGRAM_MANIFEST ${manifest})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.manifest.in ${manifest}
    @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${resources} @ONLY)
  # The resource compiler does not tell the build which files it read.
  set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS
    ${manifest})
  target_sources(${target} PRIVATE ${resources})
endfunction()
