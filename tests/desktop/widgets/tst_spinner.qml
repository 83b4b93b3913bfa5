import QtQuick
import QtTest
import RavuConnect

TestCase {
    name: "Spinner"
    width: 200
    height: 200
    visible: true
    when: windowShown

    Component { id: spinnerComponent; Spinner {} }

    function test_probe() {
        var s = createTemporaryObject(spinnerComponent, this, { width: 20, height: 20 })
        console.log("start", s.angle)
        animationClock.advance(16)
        console.log("16", s.angle)
        animationClock.advance(184)
        console.log("200", s.angle)
        animationClock.advance(600)
        console.log("800", s.angle)
        animationClock.advance(200)
        console.log("1000", s.angle)
    }
}
