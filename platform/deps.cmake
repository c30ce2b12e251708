# Libraries the platform stand-in links, one block per dependency.
# Graphics engine: Cairo for path geometry, FreeType + fontconfig for glyphs.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(platform PRIVATE PkgConfig::CAIRO PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
