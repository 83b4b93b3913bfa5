import QtQuick
import QtTest
import RavuConnect
import "Regions.js" as Regions

TestCase {
    id: testCase
    name: "RoundImage"
    width: 200
    height: 200
    visible: true
    when: windowShown

    Component {
        id: boxComponent
        Rectangle {
            property alias picture: picture
            width: 60
            height: 60
            color: "#000000"
            RoundImage { id: picture; x: 10; y: 10; width: 40; height: 40 }
        }
    }

    function make(w, h, colors, mode, radius) {
        var box = createTemporaryObject(boxComponent, testCase)
        box.picture.image = regionsFixture.picture(w, h, colors)
        box.picture.fill_mode = mode
        box.picture.radius = radius
        return box
    }

    function test_cover_fills_the_box_and_cuts_the_overflow() {
        var box = make(80, 40, ["#0000FF", "#00FF00"], RoundImage.Cover, 0)
        var image = grabImage(box)
        verify(Regions.distance(image.pixel(11, 11), "#0000FF") <= 4)
        verify(Regions.distance(image.pixel(48, 48), "#00FF00") <= 4)
        verify(Regions.distance(image.pixel(8, 30), "#000000") === 0)
        verify(Regions.distance(image.pixel(51, 30), "#000000") === 0)
    }

    function test_contain_fits_inside_the_box() {
        var box = make(80, 40, ["#FF0000"], RoundImage.Contain, 0)
        var image = grabImage(box)
        // 40 x 20 in the middle of the 40 x 40 box: bands above and below stay empty.
        verify(Regions.distance(image.pixel(30, 13), "#000000") === 0)
        verify(Regions.distance(image.pixel(30, 30), "#FF0000") <= 4)
        verify(Regions.distance(image.pixel(30, 47), "#000000") === 0)
    }

    function test_radius_cuts_the_corners() {
        var box = make(40, 40, ["#FFFFFF"], RoundImage.Cover, 20)
        var image = grabImage(box)
        verify(Regions.distance(image.pixel(11, 11), "#000000") === 0)
        verify(Regions.distance(image.pixel(48, 48), "#000000") === 0)
        verify(Regions.distance(image.pixel(30, 30), "#FFFFFF") <= 4)
        verify(Regions.distance(image.pixel(30, 11), "#FFFFFF") <= 60)
    }

    function test_an_empty_image_draws_nothing() {
        var box = createTemporaryObject(boxComponent, testCase)
        var image = grabImage(box)
        verify(Regions.distance(image.pixel(30, 30), "#000000") === 0)
    }
}
