# The stem separation and pitch models, and the Node peers of their tests, live in the download cache that
# scripts/install-deps.sh fills, outside the clone: every build folder links them into bin/models, where the program
# looks for its models. Without them the build still works; the program then says which model is missing.
if(DEFINED ENV{BROVANE_CACHE})
  set(brovane_cache_default "$ENV{BROVANE_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(brovane_cache_default "$ENV{XDG_CACHE_HOME}/brovane")
else()
  set(brovane_cache_default "$ENV{HOME}/.cache/brovane")
endif()
set(BROVANE_CACHE_DIR "${brovane_cache_default}" CACHE PATH
    "The download cache of scripts/install-deps.sh: models/ (separation and pitch models) and node/ (test peers)")
set(BROVANE_MODELS_DIR "${BROVANE_CACHE_DIR}/models")
set(BROVANE_PEER_MODULES "${BROVANE_CACHE_DIR}/node/node_modules")
set(BROVANE_PEER_SCRIPTS "${CMAKE_SOURCE_DIR}/testing/peers")
set(BROVANE_MODEL_FILES htdemucs.onnx basic_pitch_nmp.onnx)

# At every build, so models installed after the configure step are found without configuring again.
add_custom_target(stage_models ALL
  COMMAND ${CMAKE_COMMAND} -DFROM=${BROVANE_MODELS_DIR} -DTO=${CMAKE_BINARY_DIR}/bin/models
          "-DFILES=${BROVANE_MODEL_FILES}" -P ${CMAKE_SOURCE_DIR}/cmake/StageModels.cmake
  COMMENT "Linking the models of ${BROVANE_MODELS_DIR} into bin/models"
  VERBATIM)
