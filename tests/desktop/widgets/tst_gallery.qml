import QtQuick
import QtTest

TestCase {
    name: "Gallery"
    width: 646
    height: 700
    visible: true
    when: windowShown

    Gallery { id: gallery }

    function test_grab() {
        var image = grabImage(gallery)
        compare(image.width, 646)
        image.save(galleryPngPath)
    }
}
