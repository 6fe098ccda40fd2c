# One block per decoder: its seed writer (where the seeds are encoded by the component's own
# writers) and its target. Paths are the components' fuzz/ folders.

# Engine: byte formats of quillary_plugin.
# The largest image the container allows inflates into exactly 64 MiB of pixels.
talvo_fuzz_target(image_asset_fuzz SOURCES ${plugin}/desktop/fuzz/image_asset_fuzz.cpp
                  LIBS quillary_desktop MAX_LEN 4096 OPTIONS -malloc_limit_mb=65)
talvo_fuzz_target(rich_text_archive_fuzz SOURCES ${plugin}/text/fuzz/rich_text_archive_fuzz.cpp
                  LIBS quillary_text MAX_LEN 8192)
# The font reader and the recovery head are built from their own files: their libraries'
# other files (widgets, the PDF runtime) would only lengthen the clang build.
talvo_fuzz_seeds(font_face_seeds SOURCES ${plugin}/windows/fuzz/font_face_seeds.cpp
                 LIBS quillary_desktop TARGETS font_face_fuzz)
talvo_fuzz_target(font_face_fuzz
                  SOURCES ${plugin}/windows/fuzz/font_face_fuzz.cpp ${plugin}/windows/font_face.cpp
                  LIBS quillary_desktop MAX_LEN 65536)

talvo_fuzz_target(clipboard_envelope_fuzz SOURCES ${plugin}/desktop/fuzz/clipboard_envelope_fuzz.cpp
                  LIBS quillary_desktop MAX_LEN 1024)
talvo_fuzz_seeds(sealed_recovery_seeds SOURCES ${plugin}/desktop/fuzz/sealed_recovery_seeds.cpp
                 LIBS quillary_desktop TARGETS sealed_recovery_fuzz)
talvo_fuzz_target(sealed_recovery_fuzz SOURCES ${plugin}/desktop/fuzz/sealed_recovery_fuzz.cpp
                  LIBS quillary_desktop MAX_LEN 1024)

talvo_fuzz_seeds(session_file_seeds SOURCES ${plugin}/drawing/formats/fuzz/session_file_seeds.cpp
                 LIBS quillary_drawing_formats TARGETS session_file_fuzz drawing_clipboard_fuzz)
talvo_fuzz_target(session_file_fuzz SOURCES ${plugin}/drawing/formats/fuzz/session_file_fuzz.cpp
                  LIBS quillary_drawing_formats MAX_LEN 16384)
talvo_fuzz_target(drawing_clipboard_fuzz
                  SOURCES ${plugin}/drawing/formats/fuzz/drawing_clipboard_fuzz.cpp
                  LIBS quillary_drawing_formats MAX_LEN 16384)
talvo_fuzz_seeds(catalog_file_seeds SOURCES ${plugin}/drawing/catalog/fuzz/catalog_file_seeds.cpp
                 LIBS quillary_drawing_catalog TARGETS catalog_file_fuzz)
talvo_fuzz_target(catalog_file_fuzz SOURCES ${plugin}/drawing/catalog/fuzz/catalog_file_fuzz.cpp
                  LIBS quillary_drawing_catalog MAX_LEN 16384)

talvo_fuzz_seeds(annotation_store_seeds
                 SOURCES ${plugin}/drawing/store/fuzz/annotation_store_seeds.cpp ${memory_store}
                 LIBS quillary_drawing_store TARGETS annotation_object_fuzz annotation_graph_fuzz)
talvo_fuzz_target(annotation_object_fuzz
                  SOURCES ${plugin}/drawing/store/fuzz/annotation_object_fuzz.cpp ${memory_store}
                  LIBS quillary_drawing_store MAX_LEN 270000)
talvo_fuzz_target(annotation_graph_fuzz
                  SOURCES ${plugin}/drawing/store/fuzz/annotation_graph_fuzz.cpp ${memory_store}
                  LIBS quillary_drawing_store MAX_LEN 65536)

talvo_fuzz_seeds(annotation_records_seeds
                 SOURCES ${plugin}/drawing/records/fuzz/annotation_records_seeds.cpp ${memory_store}
                 LIBS quillary_drawing_records TARGETS annotation_records_fuzz)
talvo_fuzz_target(annotation_records_fuzz
                  SOURCES ${plugin}/drawing/records/fuzz/annotation_records_fuzz.cpp ${memory_store}
                  LIBS quillary_drawing_records MAX_LEN 262144)

talvo_fuzz_seeds(snapshot_fuzz_seeds SOURCES ${plugin}/drawing/snapshot/fuzz/snapshot_fuzz_seeds.cpp
                 LIBS quillary_drawing_snapshot TARGETS text_draft_fuzz annotation_snapshot_fuzz)
talvo_fuzz_target(text_draft_fuzz SOURCES ${plugin}/drawing/snapshot/fuzz/text_draft_fuzz.cpp
                  LIBS quillary_drawing_snapshot MAX_LEN 16384)
talvo_fuzz_target(annotation_snapshot_fuzz
                  SOURCES ${plugin}/drawing/snapshot/fuzz/annotation_snapshot_fuzz.cpp
                  LIBS quillary_drawing_snapshot MAX_LEN 32768)

talvo_fuzz_seeds(annotation_workspace_seeds
                 SOURCES ${plugin}/drawing/workspace/fuzz/annotation_workspace_seeds.cpp
                         ${memory_store}
                 LIBS quillary_drawing_workspace TARGETS annotation_workspace_fuzz)
talvo_fuzz_target(annotation_workspace_fuzz
                  SOURCES ${plugin}/drawing/workspace/fuzz/annotation_workspace_fuzz.cpp
                          ${memory_store}
                  LIBS quillary_drawing_workspace MAX_LEN 1048576)

set(recovery_head ${plugin}/document/recovery_annotation_store.cpp)
talvo_fuzz_seeds(protected_head_seeds
                 SOURCES ${plugin}/document/fuzz/protected_head_seeds.cpp ${recovery_head}
                 LIBS quillary_drawing_store TARGETS protected_head_fuzz)
talvo_fuzz_target(protected_head_fuzz
                  SOURCES ${plugin}/document/fuzz/protected_head_fuzz.cpp ${recovery_head}
                  LIBS quillary_drawing_store MAX_LEN 256)

# App: strict readers of talvo_app.
talvo_fuzz_target(strict_json_reader_fuzz
                  SOURCES ${app}/platform/geo/fuzz/strict_json_reader_fuzz.cpp
                  LIBS talvo_platform_geo MAX_LEN 4096)
talvo_fuzz_target(map_bridge_fuzz SOURCES ${app}/platform/geo/fuzz/map_bridge_fuzz.cpp
                  LIBS talvo_platform_geo MAX_LEN 4096)

talvo_fuzz_seeds(channel_codec_seeds SOURCES ${CMAKE_SOURCE_DIR}/vexa/fuzz/channel_codec_seeds.cpp
                 LIBS vexa_engine TARGETS channel_codec_fuzz)
talvo_fuzz_target(channel_codec_fuzz SOURCES ${CMAKE_SOURCE_DIR}/vexa/fuzz/channel_codec_fuzz.cpp
                  LIBS vexa_engine MAX_LEN 4096)
talvo_fuzz_seeds(startup_record_seeds SOURCES ${app}/monitoring/fuzz/startup_record_seeds.cpp
                 LIBS talvo_contracts TARGETS startup_record_fuzz)
talvo_fuzz_target(startup_record_fuzz SOURCES ${app}/monitoring/fuzz/startup_record_fuzz.cpp
                  LIBS talvo_monitoring MAX_LEN 128)
talvo_fuzz_target(json_reader_fuzz SOURCES ${CMAKE_SOURCE_DIR}/talvo_base/utils/fuzz/json_reader_fuzz.cpp
                  LIBS talvo_utils MAX_LEN 4096)
talvo_fuzz_target(model_json_fuzz SOURCES ${app}/responses/fuzz/model_json_fuzz.cpp
                  LIBS talvo_responses MAX_LEN 4096)

# App: the reader package (quillary_vexa).
set(reader ${CMAKE_SOURCE_DIR}/quillary_vexa/src)
talvo_fuzz_target(xfdf_inventory_fuzz SOURCES ${reader}/xfdf/fuzz/xfdf_inventory_fuzz.cpp
                  LIBS quillary_vexa_xfdf MAX_LEN 4096 CORPUS xfdf_fuzz)
talvo_fuzz_target(xfdf_migration_fuzz SOURCES ${reader}/controller/fuzz/xfdf_migration_fuzz.cpp
                  LIBS quillary_vexa_controller MAX_LEN 4096 CORPUS xfdf_fuzz)
talvo_fuzz_target(checkpoint_reference_fuzz
                  SOURCES ${reader}/controller/fuzz/checkpoint_reference_fuzz.cpp
                  LIBS quillary_vexa_controller MAX_LEN 2048)
talvo_fuzz_seeds(scene_seeds SOURCES ${reader}/windows/fuzz/scene_seeds.cpp
                 LIBS quillary_vexa_view quillary_text GTest::gtest talvo_testing
                 TARGETS scene_fuzz app_rich_text_fuzz)
talvo_fuzz_target(scene_fuzz SOURCES ${reader}/windows/fuzz/scene_fuzz.cpp
                  LIBS quillary_vexa_view MAX_LEN 16384)
talvo_fuzz_target(app_rich_text_fuzz SOURCES ${reader}/windows/fuzz/app_rich_text_fuzz.cpp
                  LIBS quillary_vexa_view MAX_LEN 8192 CORPUS rich_text_archive_fuzz)
set(offline_files ${app}/platform/quillary/talvo_offline_files.cpp
                  ${app}/platform/quillary/talvo_offline_exception.cpp)
talvo_fuzz_seeds(offline_file_seeds
                 SOURCES ${app}/platform/quillary/fuzz/offline_file_seeds.cpp ${offline_files}
                 LIBS talvo_utils TARGETS offline_file_fuzz INCLUDES ${app})
talvo_fuzz_target(offline_file_fuzz
                  SOURCES ${app}/platform/quillary/fuzz/offline_file_fuzz.cpp ${offline_files}
                  LIBS talvo_utils MAX_LEN 4096 INCLUDES ${app})
set(documents ${app}/platform/quillary/quillary_documents.cpp
              ${app}/platform/quillary/quillary_reply_fields.cpp)
talvo_fuzz_seeds(manifest_seeds SOURCES ${app}/platform/quillary/fuzz/manifest_seeds.cpp ${documents}
                 LIBS quillary_vexa_controller talvo_monitoring TARGETS manifest_fuzz
                 INCLUDES ${app})
talvo_fuzz_target(manifest_fuzz SOURCES ${app}/platform/quillary/fuzz/manifest_fuzz.cpp ${documents}
                  LIBS quillary_vexa_controller talvo_monitoring MAX_LEN 4096 INCLUDES ${app})
talvo_fuzz_target(tool_style_fuzz SOURCES ${reader}/model/fuzz/tool_style_fuzz.cpp
                  LIBS quillary_vexa_model MAX_LEN 1024)
