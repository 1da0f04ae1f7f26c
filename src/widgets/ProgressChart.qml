import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Qorvan

// A card with a line chart of percentages: one point per entry of `points`
// ({percentage 0–100, passed}), oldest on the left and evenly spaced, green
// for passed and red for not, joined by a thin line over faint 0 / 50 / 100 %
// lines. Vector drawing (Qt Quick Shapes), so it stays sharp at any scale.
// For assistive technology it is one picture named by `summary`.
Card {
    id: chart
    property var points: []
    property string summary
    property string caption
    property string firstDate
    property string lastDate
    property string title: qsTr("Progress")

    readonly property real dotRadius: 4.5
    readonly property color lineColor: "#AEAEB2"
    readonly property color gridColor: "#E5E5EA"

    padding: 16
    implicitHeight: content.implicitHeight + 2 * padding
    Accessible.role: Accessible.Graphic
    name: chart.summary

    ColumnLayout {
        id: content
        width: parent.width
        spacing: 4

        // The title, and the legend beside it, or under it when larger
        // text leaves no room.
        GridLayout {
            Layout.fillWidth: true
            columnSpacing: 12
            rowSpacing: 4
            columns: titleLabel.implicitWidth + legend.implicitWidth + columnSpacing <= content.width ? 2 : 1
            Label {
                id: titleLabel
                objectName: "progressTitle"
                Layout.fillWidth: true
                text: chart.title
                color: AppThemes.text
                font.pixelSize: AppThemes.fontSize(17)
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
                Accessible.ignored: true
            }
            // The legend: what the two colours mean.
            RowLayout {
                id: legend
                spacing: 12
                Repeater {
                    model: [{ good: true, text: qsTr("Passed") }, { good: false, text: qsTr("Not passed") }]
                    delegate: RowLayout {
                        id: legendEntry
                        required property var modelData
                        spacing: 5
                        Rectangle {
                            implicitWidth: 2 * chart.dotRadius
                            implicitHeight: 2 * chart.dotRadius
                            radius: chart.dotRadius
                            color: legendEntry.modelData.good ? AppThemes.systemGreen : AppThemes.systemRed
                        }
                        Label {
                            text: legendEntry.modelData.text
                            color: AppThemes.grey
                            font.pixelSize: AppThemes.fontSize(12)
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
        Label {
            objectName: "progressCaption"
            Layout.fillWidth: true
            text: chart.caption
            visible: text !== ""
            color: AppThemes.grey
            font.pixelSize: AppThemes.fontSize(13)
            wrapMode: Text.WordWrap
            Accessible.ignored: true
        }

        Item {
            id: plotArea
            objectName: "progressPlot"
            Layout.fillWidth: true
            Layout.topMargin: 10
            implicitHeight: 140

            // Scale labels on the left; the plot takes the rest.
            readonly property real scaleWidth: Math.max(38, Math.ceil(widestScaleLabel.implicitWidth) + 10)
            Label {
                id: widestScaleLabel
                visible: false
                text: "100%"
                font.pixelSize: AppThemes.fontSize(11)
            }
            readonly property real inset: chart.dotRadius + 2

            Repeater {
                model: [100, 50, 0]
                delegate: Item {
                    id: gridLine
                    required property int modelData
                    readonly property real lineY: plot.yAt(gridLine.modelData)
                    Label {
                        x: 0
                        width: plotArea.scaleWidth - 8
                        y: gridLine.lineY - height / 2
                        horizontalAlignment: Text.AlignRight
                        text: gridLine.modelData + "%"
                        color: "#9E9E9E"
                        font.pixelSize: AppThemes.fontSize(11)
                        Accessible.ignored: true
                    }
                    Rectangle {
                        x: plotArea.scaleWidth
                        y: Math.round(gridLine.lineY)
                        width: plotArea.width - plotArea.scaleWidth
                        height: 1
                        color: chart.gridColor
                    }
                }
            }

            Shape {
                id: plot
                objectName: "progressShape"
                x: plotArea.scaleWidth
                width: plotArea.width - plotArea.scaleWidth
                height: plotArea.height
                antialiasing: true
                // The default renderer smooths edges only with multisampling.
                layer.enabled: plot.GraphicsInfo.api !== GraphicsInfo.Software
                layer.samples: 4

                readonly property int count: chart.points ? chart.points.length : 0
                // Dots shrink when many share the width, so that they never overlap.
                readonly property real spacing: plot.count < 2 ? plot.width : (plot.width - 2 * plotArea.inset) / (plot.count - 1)
                readonly property real radius: Math.max(2, Math.min(chart.dotRadius, plot.spacing * 0.38))
                function xAt(index: int): real {
                    return plot.count < 2 ? plot.width / 2 : plotArea.inset + index * plot.spacing
                }
                function yAt(percentage: real): real {
                    const inset = plotArea.inset
                    return inset + (1 - percentage / 100) * (plot.height - 2 * inset)
                }
                readonly property var linePoints: {
                    const line = []
                    for (let i = 0; i < plot.count; ++i)
                        line.push(Qt.point(plot.xAt(i), plot.yAt(chart.points[i].percentage)))
                    return line
                }
                // The dots of one colour as one SVG path of circles.
                function dots(passed: bool): string {
                    const r = plot.radius
                    let path = ""
                    for (let i = 0; i < plot.count; ++i) {
                        if (chart.points[i].passed !== passed)
                            continue
                        const x = plot.xAt(i)
                        const y = plot.yAt(chart.points[i].percentage)
                        path += "M " + (x - r) + " " + y + " a " + r + " " + r + " 0 1 0 " + (2 * r) + " 0 a " + r + " " + r + " 0 1 0 " + (-2 * r) + " 0 Z "
                    }
                    return path
                }

                ShapePath {
                    strokeColor: chart.lineColor
                    strokeWidth: 1.5
                    fillColor: "transparent"
                    joinStyle: ShapePath.RoundJoin
                    capStyle: ShapePath.RoundCap
                    PathPolyline { path: plot.linePoints }
                }
                ShapePath {
                    strokeColor: "white"
                    strokeWidth: plot.radius > 3 ? 1.5 : 1
                    fillColor: AppThemes.systemGreen
                    PathSvg { path: plot.dots(true) }
                }
                ShapePath {
                    strokeColor: "white"
                    strokeWidth: plot.radius > 3 ? 1.5 : 1
                    fillColor: AppThemes.systemRed
                    PathSvg { path: plot.dots(false) }
                }
            }
        }

        // The dates of the first and the last point, under them; one under
        // the other when both do not fit on a line (larger text, a year each).
        GridLayout {
            id: dates
            Layout.fillWidth: true
            Layout.leftMargin: plotArea.scaleWidth
            visible: chart.firstDate !== "" || chart.lastDate !== ""
            columns: firstDate.implicitWidth + lastDate.implicitWidth + 2 * columnSpacing <= width ? 3 : 1
            rowSpacing: 0
            Label {
                id: firstDate
                objectName: "progressFirstDate"
                text: chart.firstDate
                color: "#9E9E9E"
                font.pixelSize: AppThemes.fontSize(11)
                Accessible.ignored: true
            }
            Item { Layout.fillWidth: true; visible: dates.columns > 1 }
            Label {
                id: lastDate
                objectName: "progressLastDate"
                Layout.alignment: Qt.AlignRight
                text: chart.lastDate
                color: "#9E9E9E"
                font.pixelSize: AppThemes.fontSize(11)
                Accessible.ignored: true
            }
        }
    }
}
