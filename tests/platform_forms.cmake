# The windowing layer: forms, controls, menus, message boxes, the application object, the
# data-aware grid, and the program's pictures.
foreach(name Forms Menus Dialogs Application)
  testing_add_test(platform_forms_${name} GUI
    SOURCES platform_forms/${name}Test.cpp support/GuiTest.h)
endforeach()

testing_add_test(platform_forms_Pictures GUI
  SOURCES platform_forms/PicturesTest.cpp
  LIBS assets)

testing_add_test(platform_forms_Grid GUI
  SOURCES platform_forms/GridTest.cpp support/GuiTest.h
  LIBS platform_data)
