# Document readers of `spool print` (PDF through poppler, PNG, JPEG, TIFF,
# netpbm, drawing scripts) as a static library that tests and benchmarks
# link too.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
file(GLOB SPOOL_DOC_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/*.cpp)
add_library(spool_doc STATIC ${SPOOL_DOC_SOURCES})
target_include_directories(spool_doc PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/doc)
target_link_libraries(spool_doc PUBLIC platform PRIVATE PkgConfig::POPPLER_CPP PNG::PNG JPEG::JPEG TIFF::TIFF)
target_link_libraries(spool PRIVATE spool_doc)
