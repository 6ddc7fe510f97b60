# Each library takes every source file of its folder (and of the named sub-folders), so adding a
# file needs no CMake edit. CONFIGURE_DEPENDS re-globs on every build.
function(vz_glob_sources out_var)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS
      "${dir}/*.cpp" "${dir}/*.hpp" "${dir}/*.h")
    list(APPEND files ${found})
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()
