# Writes one controller source with one rule broken.
# cmake -DRULE=NAME -DSOURCE_DIR=DIR -DOUTPUT=FILE -P break_rule.cmake
include(${CMAKE_CURRENT_LIST_DIR}/broken_rules.cmake)
file(READ "${SOURCE_DIR}/${${RULE}_FILE}" text)
string(LENGTH "${text}" before)
string(REPLACE "${${RULE}_FROM}" "${${RULE}_TO}" broken "${text}")
string(REPLACE "${${RULE}_FROM}" "" without "${text}")
string(LENGTH "${${RULE}_FROM}" pattern)
string(LENGTH "${without}" after)
math(EXPR found "(${before} - ${after}) / ${pattern}")
if(NOT found EQUAL 1)
    message(FATAL_ERROR "${RULE}: '${${RULE}_FROM}' occurs ${found} times in ${${RULE}_FILE}, not once")
endif()
file(WRITE "${OUTPUT}" "${broken}")
