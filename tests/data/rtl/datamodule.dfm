object DataModule1: TDesignModule
  OldCreateOrder = True
  OnCreate = DataModuleCreate
  Left = 192
  Top = 107
  Height = 150
  Width = 215
  object Query1: TWidget
    Left = 40
    Options = []
    Items = <>
  end
end
