tarnvik_test(message_boxes message_boxes_test.cpp LIBS tarnvik_gui)
