# Libraries the platform stand-in links, one block per dependency.
# Graphics engine: Cairo for path geometry, FreeType + fontconfig for glyphs.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(platform PRIVATE PkgConfig::CAIRO PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
# User interface: libpng for bitmap resources and the pictures the web front
# end serves; cpp-httplib (Debian builds it as a library) for its server and nlohmann-json
# (header only) for its messages.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(nlohmann_json REQUIRED)
target_link_libraries(platform PRIVATE PkgConfig::LIBPNG PkgConfig::HTTPLIB nlohmann_json::nlohmann_json)
