# The windowing layer: forms, controls, menus, message boxes, the application object, the
# data-aware grid, and the program's pictures.
foreach(name Forms Menus Dialogs Application)
  testing_add_test(platform_forms_${name} GUI
    SOURCES platform_forms/${name}Test.cpp support/GuiTest.h)
endforeach()

testing_add_test(platform_forms_Pictures GUI
  SOURCES platform_forms/PicturesTest.cpp
  LIBS assets)
add_dependencies(platform_forms_Pictures assets_icons)
set_tests_properties(platform_forms_Pictures PROPERTIES ENVIRONMENT_MODIFICATION
  "TESTING_ICONS=set:${PROJECT_BINARY_DIR}/assets/icons;TESTING_APP_ID=set:${TESTING_APP_ID};TESTING_ASSETS=set:${PROJECT_SOURCE_DIR}/assets")

testing_add_test(platform_forms_Grid GUI
  SOURCES platform_forms/GridTest.cpp support/GuiTest.h
  LIBS platform_data)

# Qt's own texts follow the user's language, read from the locale variables as the desktop
# sets them: the same test under a Russian locale and under the C locale.
testing_add_test(platform_forms_Translations_ru GUI
  SOURCES platform_forms/TranslationsTest.cpp support/GuiTest.h)
add_test(NAME platform_forms_Translations_C COMMAND platform_forms_Translations_ru)
set_tests_properties(platform_forms_Translations_C PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
set_tests_properties(platform_forms_Translations_ru PROPERTIES ENVIRONMENT_MODIFICATION
  "LANG=set:ru_RU.UTF-8;LC_ALL=unset:;LC_MESSAGES=unset:;LANGUAGE=unset:;TESTING_EXPECTED_LANGUAGE=set:ru")
set_tests_properties(platform_forms_Translations_C PROPERTIES ENVIRONMENT_MODIFICATION
  "LANG=set:C;LC_ALL=unset:;LC_MESSAGES=unset:;LANGUAGE=unset:;TESTING_EXPECTED_LANGUAGE=set:en")
