// The translation unit that precompiles the tests' shared headers (cmake/test_headers.cmake).
