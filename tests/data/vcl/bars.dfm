object BarsForm: TBarsForm
  Left = 0
  Top = 0
  Caption = 'ORVO'
  ClientHeight = 300
  ClientWidth = 400
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object ToolBar1: TToolBar
    Left = 0
    Top = 0
    Width = 400
    Height = 29
    Flat = True
    Images = Glyphs
    TabOrder = 0
    object ToolButtonSave: TToolButton
      Left = 54
      Top = 2
      Action = ActionSave
    end
    object ToolButtonClose: TToolButton
      Left = 0
      Top = 2
      Action = ActionClose
    end
    object ToolButton2: TToolButton
      Left = 23
      Top = 2
      Width = 8
      Caption = 'ToolButton2'
      ImageIndex = 3
      Style = tbsSeparator
    end
    object ToolButtonMove: TToolButton
      Left = 31
      Top = 2
      Action = ActionSetMove
      Style = tbsCheck
    end
  end
  object LeftPanel: TPanel
    Left = 0
    Top = 29
    Width = 120
    Height = 271
    Align = alLeft
    TabOrder = 1
  end
  object Splitter1: TSplitter
    Left = 120
    Top = 29
    Width = 3
    Height = 271
    OnMoved = SplitterMoved
  end
  object Tree: TTreeView
    Left = 123
    Top = 29
    Width = 277
    Height = 271
    Align = alClient
    HideSelection = False
    Images = Glyphs
    Indent = 19
    ReadOnly = True
    TabOrder = 2
    OnChange = TreeChange
    OnChanging = TreeChanging
  end
  object Actions: TActionList
    Images = Glyphs
    Left = 8
    Top = 40
    object ActionClose: TAction
      Caption = 'Close...'
      ImageIndex = 0
      OnExecute = CloseExecute
    end
    object ActionSetMove: TAction
      Caption = 'Click to set move tool'
      Hint = 'Click to set Move tool'
      ImageIndex = 1
      OnExecute = SetMoveExecute
    end
    object ActionSave: TAction
      Caption = 'Save all'
      ImageIndex = 2
      OnExecute = SaveExecute
    end
  end
  object Glyphs: TImageList
    Left = 8
    Top = 8
  end
end
