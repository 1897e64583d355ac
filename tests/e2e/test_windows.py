"""The windows as they appear: sizes from the dialog face, the About box."""

from desktop import children, extents, role, wait_for


def test_main_window_is_sized_by_the_template_in_the_dialog_face(desktop, zorvik):
    # 330 x 223 dialog units at the dialog face's 6 x 13 base units: the
    # client area is 495 pixels wide and the list 316 units = 474 pixels, so
    # that the columns' 470 pixels fill it.
    main = zorvik.main()
    assert extents(main)[2] == 495
    assert extents(zorvik.list())[2] == 474
